#pragma once

// The options the program answers itself. Everything else on the command line
// is left alone: a first copy ignores it, a later copy hands it to the first.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace selvaro {

// What a command line asks the running program to do. Desktops whose own
// keyboard settings start a command bind their keys to these.
enum class CommandLineAction {
    None,
    ShowMainWindow,   // --show
    OpenQuickWindow,  // --quick
    Quit,             // --quit: the program ends, as from the tray's menu
};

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
    // For the copy that runs: exactly one of --show, --quick or --quit, alone.
    CommandLineAction request = CommandLineAction::None;
    std::string error;
};

enum class Option { Hidden, Show, Quick, Quit, Autostart, Version, Help };

struct OptionSpec {
    Option option;
    std::string_view name;
    std::string_view value;  // what it takes ("on|off"), given after it or after "="; empty: nothing
    std::string_view help;   // its description in --help; a line break starts an indented line
};

// Every option the program takes, as --help lists them: the one table both the
// parser and the help are made from.
inline constexpr OptionSpec Options[] = {
    {Option::Hidden, "--hidden", "", "start in the tray without showing the main window"},
    {Option::Show, "--show", "", "show the main window of the copy that runs (or start with it)"},
    {Option::Quick, "--quick", "",
     "open the quick-question window of the copy that runs (or start\nand open it); for keyboard settings that run "
     "a command"},
    {Option::Quit, "--quit", "", "end the copy that runs, waiting at most {limit} s for it; starts nothing"},
    {Option::Autostart, "--autostart", "on|off",
     "start hidden at log-in from now on, or no longer\n(Linux; on Windows the installer offers it)"},
    {Option::Version, "--version", "", "print the version and exit"},
    {Option::Help, "--help", "", "print this help and exit"},
};

// The name of an option, as written on a command line.
constexpr std::string_view option_name(Option option) {
    for (const auto& spec : Options)
        if (spec.option == option) return spec.name;
    return {};
}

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

// The flag that starts the program hidden, as the start-at-log-in entries use it.
inline constexpr std::string_view HiddenOption = option_name(Option::Hidden);

}  // namespace selvaro
