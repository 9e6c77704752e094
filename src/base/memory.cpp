#include "base/memory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#if defined(__unix__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace inkweave {
namespace {

std::uint64_t read_limit() {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
#if defined(__unix__)
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) limit = std::uint64_t(pages) * std::uint64_t(page);
  for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit rl{};
    if (getrlimit(which, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = std::min<std::uint64_t>(limit, rl.rlim_cur);
  }
  // Only the process's own group of the unified hierarchy; "max" or an
  // unreadable file leaves the limit as it is.
  std::ifstream cgroup("/sys/fs/cgroup/memory.max");
  std::string text;
  if (cgroup >> text && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    try {
      limit = std::min<std::uint64_t>(limit, std::stoull(text));
    } catch (const std::exception&) {
    }
  }
#endif
  return std::max<std::uint64_t>(limit, 1);
}

}  // namespace

std::uint64_t process_memory_limit() {
  static const std::uint64_t limit = read_limit();
  return limit;
}

}  // namespace inkweave
