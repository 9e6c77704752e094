// Exception types the core throws. The Python boundary maps them: ValueError ->
// ValueError, MemoryLimitError -> MemoryError, InternalError (and anything else
// unexpected) -> the module's internal-failure exception.
#pragma once
#include <stdexcept>
#include <string>

namespace inkweave {

// Input the caller got wrong; the message is shown to the user as is.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An allocation guard refused a request that would be absurdly large.
class MemoryLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A broken invariant: our bug, or a library failing us.
class InternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_internal(const char* what, const char* file, int line);

}  // namespace inkweave

#define IW_CHECK(cond, what)                                             \
  do {                                                                   \
    if (!(cond)) ::inkweave::throw_internal((what), __FILE__, __LINE__); \
  } while (0)
