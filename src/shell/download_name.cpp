#include "selvaro/download_name.h"

#include <cctype>
#include <utility>

#include "shell/text_coding.h"

namespace selvaro::shell {
namespace {

constexpr std::size_t MaxNameBytes = 255;
// A longer "extension" after the last dot is part of the name.
constexpr std::size_t MaxExtensionBytes = 16;

// The address's last path segment, decoded.
std::string last_segment(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) {
        const auto path = address.find('/', scheme + 3);
        address = path == std::string_view::npos ? std::string_view() : address.substr(path);
    }
    return percent_decode(address.substr(address.rfind('/') + 1));
}

// Separators, characters no Windows file name may hold, and control characters.
bool disallowed(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || std::string_view(R"(<>:"/\|?*)").find(static_cast<char>(byte)) !=
                                               std::string_view::npos;
}

std::string_view trimmed(std::string_view name) {
    // A leading dot hides the file or climbs out of the folder; Windows drops trailing dots and spaces.
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

bool same_letters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
    return true;
}

// The device names Windows reserves, with any extension and trailing spaces.
bool reserved_on_windows(std::string_view name) {
    std::string_view device = name.substr(0, name.find('.'));
    while (!device.empty() && device.back() == ' ') device.remove_suffix(1);
    for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL"})
        if (same_letters(device, reserved)) return true;
    return device.size() == 4 && (same_letters(device.substr(0, 3), "COM") || same_letters(device.substr(0, 3), "LPT")) &&
           device[3] >= '1' && device[3] <= '9';
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > MaxExtensionBytes) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// At most `bytes` bytes of text, cut between characters.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// stem + suffix + extension, the stem shortened to fit in the limit.
std::string fitted(std::string_view stem, std::string_view suffix, std::string_view extension) {
    const std::size_t room = MaxNameBytes - suffix.size() - extension.size();
    std::string name(utf8_prefix(stem, room));
    name += suffix;
    name += extension;
    return std::string(trimmed(name));
}

}  // namespace

std::string download_name(std::string_view suggested, std::string_view address) {
    const std::string text = to_valid_utf8(suggested.empty() ? last_segment(address) : std::string(suggested));
    std::string safe;
    safe.reserve(text.size());
    for (const char byte : text) safe += disallowed(static_cast<unsigned char>(byte)) ? '_' : byte;
    std::string name(trimmed(safe));
    if (reserved_on_windows(name)) name.insert(0, "_");
    const auto [stem, extension] = split_extension(name);
    name = fitted(stem, {}, extension);
    return name.empty() ? std::string(FallbackDownloadName) : name;
}

std::string unique_download_name(const std::string& name, const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) return name;
    const auto [stem, extension] = split_extension(name);
    // Past the last number tried, the name is taken and writing the file fails rather than overwrite.
    constexpr unsigned LastNumber = 9999;
    std::string candidate;
    for (unsigned number = 1; number <= LastNumber; ++number) {
        candidate = fitted(stem, " (" + std::to_string(number) + ")", extension);
        if (!taken(candidate)) break;
    }
    return candidate;
}

}  // namespace selvaro::shell
