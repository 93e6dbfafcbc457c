#pragma once

#include <expected>
#include <string>
#include <utility>

namespace selvaro::shell {

// An error crossing a seam of the shell: a human-readable message, nothing more.
struct Error {
    std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace selvaro::shell
