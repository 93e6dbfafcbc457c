#pragma once

#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "selvaro/shell.h"

namespace selvaro {

// `arguments` as the process got them, the program first: exactly one of
// --show, --quick or --quit after it is that action; anything else is none.
CommandLineAction command_line_action(std::span<const std::string> arguments);
void run_command_line_action(const shell::ShellHandle& shell, CommandLineAction action);

// Another copy was started: with --show, --quick or --quit it does that action;
// started with --hidden (at log-in) it changes nothing on screen; otherwise it
// brings the main window back and closes the quick window. The working
// directory is not used.
void on_second_instance(const shell::ShellHandle& shell, std::vector<std::string> arguments,
                        std::string working_directory);

}  // namespace selvaro
