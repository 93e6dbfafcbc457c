// greet's arguments as a page sends them: JSON when the bytes are JSON, a raw
// body otherwise. Every call is answered exactly once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "greet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    Json parsed = Json::parse(data, data + size, nullptr, false);
    std::variant<Json, RawBody> arguments;
    if (parsed.is_discarded())
        arguments = RawBody(data, data + size);
    else
        arguments = std::move(parsed);
    int answers = 0;
    PageCall call("greet", std::move(arguments), "main", "main", PageOrigin::remote("http://127.0.0.1:47815/"),
                  [&answers](bool, const Json& value) {
                      ++answers;
                      (void)value.dump(-1, ' ', false, Json::error_handler_t::strict);
                  });
    if (!selvaro::handle_page_command(call) || answers != 1) std::abort();
    return 0;
}
