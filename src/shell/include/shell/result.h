#pragma once

#include <expected>
#include <functional>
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

// The exit status of a run that ended in a fatal error.
inline constexpr int FatalExitStatus = 101;

// How the backend reports a fatal failure of its own code, caught at the edge
// of a system callback: the runtime stops the loop and the run reports it.
using FatalHandler = std::function<void(Error)>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace selvaro::shell
