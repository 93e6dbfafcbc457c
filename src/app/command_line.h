#pragma once

// The options the program answers itself. Everything else on the command line
// is left alone: a first copy ignores it, a later copy hands it to the first.

#include <chrono>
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
        Quit,          // --quit: end the copy that runs, start nothing
        UsageError,    // a known option used wrongly; `error` says how
    };
    Action action = Action::Run;
    bool hidden = false;     // --hidden: start without showing the main window
    bool autostart = false;  // SetAutostart: on or off
    std::string error;
};

// `arguments` without the program name. --help and --version win over
// everything else, whichever comes first; unknown arguments are skipped.
// --quit stands alone: what else came with it would change what the running
// copy makes of the hand-over.
CommandLine parse_command_line(std::span<const std::string> arguments);

// The text of --version and --help, each ending in a newline.
std::string version_text();
std::string help_text();

// Answers the options that end the process without claiming the session
// (version, help, start at log-in, quit, usage errors) and returns the exit
// status, or nothing when the program is to run.
struct CommandLineAnswer {
    bool answered = false;
    int exit_status = 0;
};
CommandLineAnswer answer_command_line(const CommandLine& command_line);

// Exit status of an option that could not be carried out: the start-at-log-in
// entry could not be written or removed, or the running copy did not end.
inline constexpr int FailedExitStatus = 1;
// Exit status of a command line the program cannot follow.
inline constexpr int UsageExitStatus = 2;

// How long --quit waits for the running copy to take the request and end.
inline constexpr std::chrono::seconds QuitLimit{10};

// The name of the flag that starts the program hidden, as the start-at-log-in entries use it.
inline constexpr std::string_view HiddenOption = "--hidden";
// What a later copy hands the running one: show the main window, open the
// quick window, or end (see second_instance.h).
inline constexpr std::string_view ShowOption = "--show";
inline constexpr std::string_view QuickOption = "--quick";
inline constexpr std::string_view QuitOption = "--quit";

}  // namespace selvaro
