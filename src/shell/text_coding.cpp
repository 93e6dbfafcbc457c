#include "shell/text_coding.h"

#include <algorithm>

namespace selvaro::shell {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t valid_from = 0;  // start of the valid run not yet copied
    std::size_t position = 0;
    while (position < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[position]);
        if (lead < 0x80) {
            ++position;
            continue;
        }
        // Length of the sequence the lead byte starts, and the range its second
        // byte must lie in (this rules out overlong forms, surrogates and values
        // above U+10FFFF).
        std::size_t length = 0;
        unsigned char second_min = 0x80;
        unsigned char second_max = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_min = 0xA0;
            if (lead == 0xED) second_max = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_min = 0x90;
            if (lead == 0xF4) second_max = 0x8F;
        }
        std::size_t matched = length == 0 ? 0 : 1;
        while (matched > 0 && matched < length && position + matched < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[position + matched]);
            const bool fits = matched == 1 ? next >= second_min && next <= second_max : next >= 0x80 && next <= 0xBF;
            if (!fits) break;
            ++matched;
        }
        if (length != 0 && matched == length) {
            position += length;
        } else {
            text.append(bytes.substr(valid_from, position - valid_from));
            text += ReplacementCharacter;
            position += std::max<std::size_t>(matched, 1);
            valid_from = position;
        }
    }
    text.append(bytes.substr(valid_from));
    return text;
}

std::string percent_encode(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const unsigned char c : bytes) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += Hex[c >> 4];
            encoded += Hex[c & 0xF];
        }
    }
    return encoded;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

}  // namespace selvaro::shell
