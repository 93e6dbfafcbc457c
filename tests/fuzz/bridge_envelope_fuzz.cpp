// A page's message to the bridge, as any page may post it. Beyond "no crash":
// a message with an address to answer to is answered exactly once, and the
// answer is JSON carrying that address back; one without is never answered.
// The first byte picks what the web view reports about the sender.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/page_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    if (size == 0) return 0;
    const std::uint8_t facts = data[0];
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr OwnOrigin Origin{.scheme = "selvaro", .host = "localhost"};
    const MessageSource source{.document_url = facts & 1 ? "selvaro://localhost/" : "https://elsewhere.example/",
                               .web_view_url = facts & 2 ? "selvaro://localhost/" : "https://elsewhere.example/",
                               .top_frame = (facts & 4) != 0,
                               .label = "main"};

    const auto envelope = decode_envelope(message);
    int answers = 0;
    const PageBridgeCore core(
        Origin,
        [facts](PageCall& call) {
            if (facts & 8) call.resolve(call.command);  // else left unanswered: the core answers for it
        },
        [](std::function<void()> task) { task(); });
    core.receive(message, source, [&](std::string answer) {
        ++answers;
        const Json parsed = Json::parse(answer, nullptr, false);
        if (!envelope || !parsed.is_object() || parsed.value("token", "") != envelope->address.token ||
            parsed.value("id", std::int64_t{-1}) != envelope->address.id)
            std::abort();
    });
    if (answers != (envelope ? 1 : 0)) std::abort();
    return 0;
}
