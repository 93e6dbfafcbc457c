#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace selvaro::shell {

struct ThreadFailure {
    enum class Kind { CouldNotStart, RoutineFailed };
    Kind kind;
    std::string message;
};

// Runs `routine` on a new thread with exactly `stack_size` bytes of stack
// reserved, waits for it without a time limit, and reports how it ended. An
// exception thrown by the routine is caught on its thread and reported.
std::expected<void, ThreadFailure> run_on_thread(const char* name, std::size_t stack_size,
                                                 const std::function<void()>& routine);

}  // namespace selvaro::shell
