// Settings read from the process environment: INKWEAVE_NUM_THREADS (the work
// pool's size) and INKWEAVE_SIMD (the cap on the instruction set). Each is read
// once per process, before its first use, and a value that cannot be honoured
// as given never stops the process: the setting falls back (clamped, or left
// at its default) and a notice says what was used instead. The core keeps no
// channel of its own for notices; the caller reports them. Thread-safe.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace inkweave::env {

// A variable's value as a message shows it: single-quoted, with quotes,
// backslashes and every byte outside printable ASCII escaped (so a hostile
// value is neither invisible nor invalid UTF-8), and cut after 40 bytes.
std::string shown(std::string_view value);

// Reads every setting that has not been read yet and returns one notice per
// setting that could not be honoured as given, on the first call only; later
// calls return nothing, so each notice is reported once per process.
std::vector<std::string> take_notices();

}  // namespace inkweave::env
