#pragma once

// The message a second copy of the program sends the first: its working
// directory and command line as UTF-8, "directory|arg0|arg1...", ending in one NUL.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro::shell {

inline constexpr std::uint32_t HandoverDataTag = 1542;

// How long a later copy waits for the first copy to take its hand-over. A
// first copy that takes longer is stopped or stuck: the later copy then says
// so and ends, rather than hang unseen.
inline constexpr std::chrono::seconds HandoverAnswerLimit{5};

struct Handover {
    std::string working_directory;
    std::vector<std::string> arguments;
};

// The bytes to send, the final NUL included. Texts are passed through as they are.
std::vector<std::uint8_t> encode_handover(std::string_view working_directory,
                                          std::span<const std::string> arguments);

// Reads up to the first NUL, never past the data; invalid UTF-8 becomes U+FFFD;
// split at every "|": the first piece is the directory, the rest the arguments.
Handover decode_handover(std::span<const std::uint8_t> data);

}  // namespace selvaro::shell
