#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace selvaro {

// Another copy was started: bring the main window back and close the quick
// window, unless that copy was started with --hidden.
void on_second_instance(const shell::ShellHandle& shell, std::vector<std::string> arguments,
                        std::string working_directory);

}  // namespace selvaro
