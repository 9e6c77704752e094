/*
 * Throws InternalError naming the failed check, plus its source file's base name and line.
 */
#include "base/error.h"

namespace inkweave {

void throw_internal(const char* what, const char* file, int line) {
  std::string where(file);
  // Drops the directories, so "src/base/pool.cpp" becomes "pool.cpp"; a name without a slash stays
  // whole.
  if (const auto slash = where.find_last_of('/'); slash != std::string::npos) where.erase(0, slash + 1);
  throw InternalError(std::string(what) + " (" + where + ":" + std::to_string(line) + ")");
}

}  // namespace inkweave
