// Text from outside the program: UTF-8 repair and percent-coding.
// Beyond "no crash": what the repair gives is valid UTF-8, so repairing it
// again changes nothing, and input it did not change comes back as it was; any bytes
// survive percent-encoding and decoding unchanged, and the encoding uses only
// unreserved characters and escapes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/text_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string repaired = to_valid_utf8(bytes);
    if (to_valid_utf8(repaired) != repaired) std::abort();
    // Without a replacement character in it, the text is the input itself.
    if (repaired.find("\xEF\xBF\xBD") == std::string::npos && repaired != bytes) std::abort();

    const std::string encoded = percent_encode(bytes);
    if (encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") !=
        std::string::npos)
        std::abort();
    if (percent_decode(encoded) != bytes) std::abort();
    return 0;
}
