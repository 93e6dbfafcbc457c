#pragma once

// How a hand-over travels over the socket: a header with the tag and the
// length, the data, and one answer byte back once the first copy has handled it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace selvaro::shell::posix {

struct FrameHeader {
    std::uint32_t tag;
    std::uint32_t length;
};

constexpr std::uint8_t AnswerByte = 1;

// A hand-over larger than this is cut short by the sender and refused by the
// receiver. The system keeps command lines below it (to a quarter of the
// stack limit: 2 MiB by default).
constexpr std::uint32_t MaxHandoverBytes = 4u << 20;

// Receives into `buffer` what is there without waiting: the number of bytes,
// 0 when the peer has closed its end, nullopt when nothing is there yet (or
// the connection failed: then -1).
std::optional<ssize_t> receive_now(int fd, void* buffer, std::size_t size);

}  // namespace selvaro::shell::posix
