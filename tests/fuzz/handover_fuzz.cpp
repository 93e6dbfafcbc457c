// The hand-over message as the first copy reads it from another process.
// Beyond "no crash": decoding never yields a bar, a NUL or invalid UTF-8, so
// encoding what was decoded and decoding again gives the same message (one
// without arguments comes back with one empty argument: the encoding always
// writes the bar after the directory).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "selvaro/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    const Handover decoded = decode_handover(std::span(data, size));
    const Handover again = decode_handover(encode_handover(decoded.working_directory, decoded.arguments));
    const std::vector<std::string> expected =
        decoded.arguments.empty() ? std::vector<std::string>{""} : decoded.arguments;
    if (again.working_directory != decoded.working_directory || again.arguments != expected) std::abort();
    return 0;
}
