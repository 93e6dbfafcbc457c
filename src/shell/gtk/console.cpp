/*
 * Writes text unchanged to standard output or standard error and flushes it before returning.
 */
#include <cstdio>

#include "shell/console.h"

namespace selvaro::shell {

void write_console(ConsoleStream stream, std::string_view text) {
    std::FILE* file = stream == ConsoleStream::Output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

}  // namespace selvaro::shell
