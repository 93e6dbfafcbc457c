// Request addresses of the program's own origin, answered from the stored
// assets built into the program, as the web views ask for them. No answer
// carries a line break in a header value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"
#include "shell/own_origin.h"

namespace {

const selvaro::shell::AppContext& context() {
    static const selvaro::shell::AppContext built = selvaro::config::make_app_context();
    return built;
}

// Both ways the platforms name the own origin.
constexpr selvaro::shell::OwnOrigin Origins[] = {{"selvaro", "localhost"}, {"http", "selvaro.localhost"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    if (size == 0) return 0;
    const OwnOrigin& origin = Origins[data[0] % 2];
    const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);
    const HttpAnswer answer = answer_own_origin_request(origin, url, [](std::string_view path) {
        return serve_stored_asset(*context().assets, context().config.security.csp, path);
    });
    for (const auto& [name, value] : answer.headers)
        if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
