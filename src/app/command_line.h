#pragma once

// The options the program answers itself. Everything else on the command line
// is left alone: a first copy ignores it, a later copy hands it to the first.

#include <span>
#include <string>
#include <string_view>

namespace selvaro {

struct CommandLine {
    enum class Action {
        Run,           // start (or hand over to the copy that runs)
        PrintVersion,  // --version
        PrintHelp,     // --help
        SetAutostart,  // --autostart on|off
        UsageError,    // a known option used wrongly; `error` says how
    };
    Action action = Action::Run;
    bool hidden = false;     // --hidden: start without showing the main window
    bool autostart = false;  // SetAutostart: on or off
    std::string error;
};

// `arguments` without the program name. --help and --version win over
// everything else, whichever comes first; unknown arguments are skipped.
CommandLine parse_command_line(std::span<const std::string> arguments);

// The text of --version and --help, each ending in a newline.
std::string version_text();
std::string help_text();

// Answers the options that end the process before the single-instance check
// (version, help, start at log-in, usage errors) and returns the exit status,
// or nothing when the program is to run.
struct CommandLineAnswer {
    bool answered = false;
    int exit_status = 0;
};
CommandLineAnswer answer_command_line(const CommandLine& command_line);

// Exit status of a command line the program cannot follow.
inline constexpr int UsageExitStatus = 2;

// The name of the flag that starts the program hidden, as the start-at-log-in entries use it.
inline constexpr std::string_view HiddenOption = "--hidden";

}  // namespace selvaro
