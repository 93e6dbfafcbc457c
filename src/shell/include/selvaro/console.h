#pragma once

// Text for the user who started the program from a terminal. A windowed
// Windows program has no console of its own, so each platform says how the
// text reaches the one it was started from.

#include <string_view>

namespace selvaro::shell {

enum class ConsoleStream { Output, Error };

// Writes UTF-8 text to the standard output or error of the process, or to the
// console it was started from; silently nowhere when there is neither.
void write_console(ConsoleStream stream, std::string_view text);

// One line of the program's own on standard error, in the voice of a
// command-line program: "<the executable's name>: <text>".
void log_line(std::string_view text);

}  // namespace selvaro::shell
