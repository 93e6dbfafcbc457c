#include "shell/handover.h"

#include <algorithm>

namespace selvaro::shell {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr char Separator = '|';

// The range the second byte of a sequence must fall in; this is what rules out
// overlong forms, surrogates and code points above U+10FFFF.
struct SequenceStart {
    int length = 0;  // 0: the byte cannot start a sequence
    std::uint8_t second_min = 0x80;
    std::uint8_t second_max = 0xBF;
};

constexpr SequenceStart classify(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// Valid UTF-8 is copied; each maximal invalid subpart becomes one U+FFFD.
std::string to_valid_utf8(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t lead = bytes[at];
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++at;
            continue;
        }
        const SequenceStart start = classify(lead);
        std::size_t taken = 1;
        if (start.length > 0) {
            while (taken < static_cast<std::size_t>(start.length) && at + taken < bytes.size()) {
                const std::uint8_t next = bytes[at + taken];
                const std::uint8_t min = taken == 1 ? start.second_min : 0x80;
                const std::uint8_t max = taken == 1 ? start.second_max : 0xBF;
                if (next < min || next > max) break;
                ++taken;
            }
        }
        if (start.length > 0 && taken == static_cast<std::size_t>(start.length))
            text.append(reinterpret_cast<const char*>(bytes.data() + at), taken);
        else
            text.append(ReplacementCharacter);
        at += taken;
    }
    return text;
}

}  // namespace

std::vector<std::uint8_t> encode_handover(std::string_view working_directory,
                                          std::span<const std::string> arguments) {
    std::string text(working_directory);
    text.push_back(Separator);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text.push_back(Separator);
        text.append(arguments[i]);
    }
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

Handover decode_handover(std::span<const std::uint8_t> data) {
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    const std::string text = to_valid_utf8(data.first(static_cast<std::size_t>(end - data.begin())));

    // "|" never occurs inside a multi-byte sequence or a replaced one, so
    // splitting the repaired text splits the original at the same places.
    Handover handover;
    std::size_t piece_start = 0;
    bool first = true;
    for (;;) {
        const std::size_t bar = text.find(Separator, piece_start);
        std::string piece = text.substr(piece_start, bar == std::string::npos ? std::string::npos : bar - piece_start);
        if (first)
            handover.working_directory = std::move(piece);
        else
            handover.arguments.push_back(std::move(piece));
        first = false;
        if (bar == std::string::npos) break;
        piece_start = bar + 1;
    }
    return handover;
}

}  // namespace selvaro::shell
