/*
 * Writes text by its length, zero bytes included, and flushes at once, so a message does not
 * linger in the buffer if the program then dies.
 */
#include <cstdio>
#include <string>

#include <errno.h>

#include "selvaro/console.h"

namespace selvaro::shell {

void write_console(ConsoleStream stream, std::string_view text) {
    std::FILE* file = stream == ConsoleStream::Output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

void log_line(std::string_view text) {
    write_console(ConsoleStream::Error, std::string(program_invocation_short_name) + ": " + std::string(text) + "\n");
}

}  // namespace selvaro::shell
