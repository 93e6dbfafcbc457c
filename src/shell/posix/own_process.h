#pragma once

// What this process hands over: its command line and working directory.

#include <cstdint>
#include <string>
#include <vector>

namespace selvaro::shell::posix {

// Every argument of this process as it was started, the program path first.
std::vector<std::string> command_line();

// The hand-over message of this process, cut to what a first copy accepts.
std::vector<std::uint8_t> handover_data();

}  // namespace selvaro::shell::posix
