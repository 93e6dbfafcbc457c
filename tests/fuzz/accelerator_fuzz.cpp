// Accelerator texts, as the configuration or a page could give them. A text
// that parses describes a shortcut that parses back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selvaro/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    const auto parsed = parse_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const auto again = parse_accelerator(describe(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    return 0;
}
