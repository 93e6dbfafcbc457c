/*
 * Reads this process's arguments and working directory from the kernel and packs them into one
 * message of bounded size. Failed reads are not reported as errors: they give an empty list or an
 * empty path.
 */
#include "shell/posix/own_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "selvaro/handover.h"
#include "shell/posix/handover_frame.h"
#include "shell/posix/unique_fd.h"

namespace selvaro::shell::posix {
namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::vector<std::uint8_t> content;
    UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return content;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.insert(content.end(), buffer, buffer + got);
    }
    return content;
}

std::string working_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        // Only ERANGE, a path longer than the buffer, is worth another try; growth stops once the
        // buffer has reached 1 MiB.
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::vector<std::string> command_line() {
    const std::vector<std::uint8_t> raw = read_file("/proc/self/cmdline");
    std::vector<std::string> arguments;
    auto start = raw.begin();
    while (start != raw.end()) {
        // Each argument ends in a zero byte, so "a\0\0b\0" gives "a", "" and "b": empty arguments
        // are kept.
        const auto end = std::find(start, raw.end(), std::uint8_t{0});
        arguments.emplace_back(start, end);
        start = end == raw.end() ? end : end + 1;
    }
    return arguments;
}

std::vector<std::uint8_t> handover_data() {
    const std::vector<std::string> arguments = command_line();
    std::vector<std::uint8_t> data = encode_handover(working_directory(), arguments);
    if (data.size() > MaxHandoverBytes) {
        // The cut may fall inside an argument, so the last byte kept becomes its terminator.
        data.resize(MaxHandoverBytes);
        data.back() = 0;
    }
    return data;
}

}  // namespace selvaro::shell::posix
