/*
 * Turns a text message from a page into a command call and carries the answer back.
 * PageBridgeCore::receive decodes the envelope, puts the answer address and the sender into a
 * shared slot, checks the source, and passes a PageCall to on_call_, whose answer callback keeps
 * the slot alive. The slot lets one answer through and posts it to the event loop. A message
 * without a readable token and id is dropped silently, since no answer could be addressed.
 */
#include "shell/page_bridge.h"

#include <atomic>
#include <memory>
#include <utility>

#include "shell/page_router.h"

namespace selvaro::shell {
namespace {

std::optional<std::string> string_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Nothing means a malformed call. decode_envelope still returns the address beside it, so receive
// can tell the page instead of leaving it waiting.
std::optional<BridgeCall> read_call(const Json& message) {
    auto command = string_field(message, "command");
    if (!command) return std::nullopt;
    BridgeCall call{std::move(*command), Json::object()};
    // "bytes" wins over "args" when both are there. If it is no string or no valid base64 the
    // whole call is malformed; "args" is not used in its place.
    if (message.contains("bytes")) {
        const auto text = string_field(message, "bytes");
        auto bytes = text ? decode_base64(*text) : std::nullopt;
        if (!bytes) return std::nullopt;
        call.arguments = std::move(*bytes);
    } else if (const auto args = message.find("args"); args != message.end()) {
        call.arguments = *args;
    }
    return call;
}

// The answer slot of one call, shared by every copy of the call: the first
// answer goes out on the event-loop thread; a call that every holder dropped
// unanswered fails, so the page never waits for nothing.
class AnswerSlot {
public:
    AnswerSlot(AnswerAddress address, AnswerSender send, LoopPoster to_loop)
        : address_(std::move(address)), send_(std::move(send)), to_loop_(std::move(to_loop)) {}
    // Runs when the last holder lets go of the slot. After a real answer answered_ is already set,
    // and this does nothing.
    ~AnswerSlot() { answer(false, "the shell did not answer"); }
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    void answer(bool ok, const Json& value) {
        // The atomic exchange lets one caller past even when two threads answer at once, so send_
        // is moved from only once.
        if (answered_.exchange(true)) return;
        // The task owns the sender and the finished text, because the slot may be gone by the time
        // the loop runs it.
        to_loop_([send = std::move(send_), text = encode_answer(address_, ok, value)] { send(text); });
    }

private:
    const AnswerAddress address_;
    AnswerSender send_;
    const LoopPoster to_loop_;
    std::atomic<bool> answered_ = false;
};

}  // namespace

std::optional<RawBody> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    RawBody bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    // The padding is left out here, so a '=' met in this loop has no value and fails the text, as
    // in "A===". An empty text gives an empty body.
    for (std::size_t index = 0; index < text.size() - padding; ++index) {
        const int value = value_of(text[index]);
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (index % 4 == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are filler: "TQ==" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 77, the byte 'M'.
    if (padding == 2) bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    if (padding == 1) {
        // Three characters carry 18 bits with 2 of filler: "TWE=" gives 79236, whose shifts by 10
        // and by 2 leave the bytes 77 and 97, "Ma".
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

std::optional<BridgeEnvelope> decode_envelope(std::string_view text) {
    // With exceptions off, bad JSON parses to a discarded value, which is no object either, so the
    // next check covers both.
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto token = string_field(message, "token");
    const auto id = message.find("id");
    if (!token || id == message.end() || !id->is_number_integer()) return std::nullopt;
    return BridgeEnvelope{AnswerAddress{std::move(*token), id->get<std::int64_t>()}, read_call(message)};
}

std::string encode_answer(const AnswerAddress& address, bool ok, const Json& value) {
    const Json answer{{"token", address.token}, {"id", address.id}, {"ok", ok}, {"value", value}};
    // Invalid UTF-8 in a value is replaced rather than thrown on: an answer may be encoded from
    // the slot's destructor, where an exception would end the program.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

PageOrigin caller_origin(const OwnOrigin& own_origin, const MessageSource& source) {
    // Both URLs have to be of the own origin: a foreign document in an own web view, or the
    // reverse, counts as remote.
    if (is_own_origin(own_origin, source.document_url) && is_own_origin(own_origin, source.web_view_url))
        return PageOrigin::local(source.document_url);
    return PageOrigin::remote(source.document_url);
}

std::string bridge_page_script(std::string_view channel_script) {
    return "(" + std::string(BridgeScript) + ")(\n" + std::string(channel_script) + ");\n";
}

void PageBridgeCore::receive(std::string_view message, const MessageSource& source, AnswerSender send) const noexcept {
    auto envelope = decode_envelope(message);
    if (!envelope) return;
    // Made before the checks, so that each refusal below reaches the page by the same route as a
    // real answer.
    auto slot = std::make_shared<AnswerSlot>(envelope->address, std::move(send), to_loop_);
    if (source.document_url.empty()) return slot->answer(false, "the calling document is unknown");
    if (!envelope->call) return slot->answer(false, "malformed page command call");
    if (!source.top_frame) return slot->answer(false, "page commands are served to the top frame only");
    if (!on_call_) return slot->answer(false, not_found(envelope->call->command));

    PageCall call(std::move(envelope->call->command), std::move(envelope->call->arguments), source.label,
                  source.label, caller_origin(own_origin_, source),
                  [slot](bool ok, const Json& value) { slot->answer(ok, value); });
    // If the handler keeps no copy of the call, the slot dies when this function returns and the
    // page gets the failure answer.
    on_call_(call);
}

}  // namespace selvaro::shell
