/*
 * Turns a start's directory and arguments into one flat byte message and back, both ways sharing a
 * single separator. Decoding repairs the text first and splits it afterwards.
 */
#include "selvaro/handover.h"

#include <algorithm>

#include "shell/text_coding.h"

namespace selvaro::shell {
namespace {

constexpr char Separator = '|';

}  // namespace

std::vector<std::uint8_t> encode_handover(std::string_view working_directory,
                                          std::span<const std::string> arguments) {
    std::string text(working_directory);
    text.push_back(Separator);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The directory's own bar already stands before the first argument; a second one would
        // decode as an extra empty argument.
        if (i > 0) text.push_back(Separator);
        text.append(arguments[i]);
    }
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

Handover decode_handover(std::span<const std::uint8_t> data) {
    // Without a NUL, end is data.end() and the whole span is read.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    const std::string text = to_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(end - data.begin())));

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
        // Tested only after the piece is stored, so the last one is kept; empty data gives an
        // empty directory and no arguments.
        if (bar == std::string::npos) break;
        // After a final bar this equals text.size(), which substr accepts: "/a|app|" gives "/a",
        // then "app" and "".
        piece_start = bar + 1;
    }
    return handover;
}

}  // namespace selvaro::shell
