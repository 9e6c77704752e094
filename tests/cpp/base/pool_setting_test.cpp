/*
 * Checks parse_thread_setting against a ceiling of 8. A count of zero means the default stays, and
 * a notice is given whenever the text is not taken as written, but not when the variable is unset.
 */
#include <gtest/gtest.h>

#include "base/pool.h"

namespace {

using inkweave::pool::parse_thread_setting;

// The edges of the accepted range with a ceiling of 8; the whole table of
// rejected spellings runs through the module's import in Python.
TEST(ThreadSetting, AcceptsClampsOrKeepsTheDefault) {
  // 2^64 - 1 is clamped to 8 like any count above the ceiling, while 2^64 overflows and is
  // refused, as are a trailing newline and empty text.
  const struct {
    const char* value;
    std::size_t threads;
    bool notice;
  } cases[] = {
      {nullptr, 0, false}, {"1", 1, false},
      {"8", 8, false},     {"0008", 8, false},
      {"9", 8, true},      {"18446744073709551615", 8, true},
      {"0", 0, true},      {"18446744073709551616", 0, true},
      {"8\n", 0, true},    {"", 0, true},
  };
  for (const auto& c : cases) {
    const auto got = parse_thread_setting(c.value, 8, 2);
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(got.threads, c.threads) << shown;
    EXPECT_EQ(!got.notice.empty(), c.notice) << shown << ": " << got.notice;
  }
}

TEST(ThreadSetting, NoticeNamesTheVariableTheValueAndWhatIsUsed) {
  EXPECT_EQ(parse_thread_setting("9", 8, 2).notice,
            "INKWEAVE_NUM_THREADS='9' is above the ceiling of 8 threads (4 per hardware thread); using 8 threads");
  EXPECT_EQ(parse_thread_setting("x", 8, 1).notice,
            "INKWEAVE_NUM_THREADS='x' is not a whole number from 1 to 8; using the default of 1 thread "
            "(one per hardware thread)");
}

}  // namespace
