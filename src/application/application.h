#pragma once

#include <span>
#include <string>
#include <vector>

#include "selvaro/shell.h"

namespace selvaro {

inline constexpr std::size_t ContextThreadStackSize = 0x800000;  // 8 MiB, fixed

// The builder with the program's services and handlers, in their fixed order;
// once started, the program does what its command line asks (--show, --quick).
// Fails when a shortcut's accelerator text does not parse.
shell::Result<shell::Builder> assemble_application(std::span<const std::string> command_line);
// The same for this process's own command line.
shell::Result<shell::Builder> assemble_application();

// The main window starts unshown (--hidden); the tray and shortcuts bring it.
void start_hidden(shell::AppContext& context);

// Builds the application context on a thread of its own with an 8 MiB stack.
shell::Result<shell::AppContext> create_context_on_own_thread();

}  // namespace selvaro
