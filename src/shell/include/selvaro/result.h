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

namespace detail {

// The value of a result known to hold one, moved out while the result lives.
template <typename T, typename E>
T take_value(std::expected<T, E>& result) {
    return std::move(*result);
}
template <typename E>
void take_value(std::expected<void, E>&) {}

}  // namespace detail

}  // namespace selvaro::shell

// SELVARO_TRY(expression): the value of a Result (nothing for a Status), or a
// return from the enclosing function with its error:
//
//     const Shortcut keys = SELVARO_TRY(parse_accelerator(text));
//     SELVARO_TRY(grab->register_all(shortcuts));
//
// A statement expression, which GCC and Clang, the compilers of every build,
// accept in C++23 as an extension.
#define SELVARO_TRY(...)                                                                          \
    ({                                                                                            \
        auto selvaro_try_result_ = (__VA_ARGS__);                                                 \
        if (!selvaro_try_result_) return std::unexpected(std::move(selvaro_try_result_).error()); \
        ::selvaro::shell::detail::take_value(selvaro_try_result_);                                \
    })
