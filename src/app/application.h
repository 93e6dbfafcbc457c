#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "shell/shell.h"

namespace selvaro {

// A fatal start-up error: the process entry writes it to standard error and
// ends the process with shell::FatalExitStatus.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t ContextThreadStackSize = 0x800000;  // 8 MiB, fixed

// The builder with the program's services and handlers, in their fixed order;
// once started, the program does what its command line asks (--show, --quick).
shell::Builder assemble_application(std::span<const std::string> command_line);
// The same for this process's own command line.
shell::Builder assemble_application();

// Assembles the application and runs it; returns only when the event loop ends.
// Returns the exit code of an orderly end; throws FatalError otherwise.
int run_application(const CommandLine& command_line);

// The main window starts unshown (--hidden); the tray and shortcuts bring it.
void start_hidden(shell::AppContext& context);

// Builds the application context on a thread of its own with an 8 MiB stack.
shell::AppContext create_context_on_own_thread();

}  // namespace selvaro
