#pragma once

// Text crossing the program's edges: bytes made valid UTF-8, and percent-coding.

#include <string>
#include <string_view>

namespace selvaro::shell {

// Copies bytes as UTF-8, replacing each maximal ill-formed subsequence with
// U+FFFD. Runs of valid bytes are copied whole.
std::string to_valid_utf8(std::string_view bytes);

// Every byte but the unreserved characters (letters, digits, "-._~") becomes
// "%XX", so the text is safe as one value of a query.
std::string percent_encode(std::string_view bytes);

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace selvaro::shell
