#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "shell/shell.h"

namespace selvaro {

// A fatal start-up error: the process entry writes it to standard error and
// ends the process with exit status 101.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int FatalExitStatus = 101;
inline constexpr std::size_t ContextThreadStackSize = 0x800000;  // 8 MiB, fixed

// The builder with the program's services and handlers, in their fixed order.
shell::Builder assemble_application();

// Assembles the application and runs it; returns only when the event loop ends.
// Returns the exit code of an orderly end; throws FatalError otherwise.
int run_application(const CommandLine& command_line);

// The main window starts unshown (--hidden); the tray and shortcuts bring it.
void start_hidden(shell::AppContext& context);

// Builds the application context on a thread of its own with an 8 MiB stack.
shell::AppContext create_context_on_own_thread();

}  // namespace selvaro
