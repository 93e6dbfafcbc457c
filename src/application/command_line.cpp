/*
 * Parses arguments against the Options table and answers the requests that end the process.
 * named_option matches one argument to a table row; parse_command_line combines the matches into a
 * CommandLine that separates what this process does (action) from what a running copy is asked to
 * do (request). answer_command_line then prints, changes the log-in entry or ends the running
 * copy, and leaves Run to the caller. A new row in Options reaches the matching and the help by
 * itself, but its effect has to be added to the parser's switch.
 */
#include "command_line.h"

#include <algorithm>
#include <optional>

#include "config/config.h"
#include "selvaro/console.h"
#include "selvaro/result.h"
#include "selvaro/single_instance.h"
#include "start_at_login.h"

namespace selvaro {

namespace {

// The option an argument names, with the value written into it ("--autostart=on").
struct Named {
    const OptionSpec* spec = nullptr;
    // Absent for "--autostart" but present and empty for "--autostart="; only the first lets the
    // parser take the next argument as the value.
    std::optional<std::string_view> inline_value;
};

Named named_option(std::string_view argument) {
    for (const auto& spec : Options) {
        if (argument == spec.name) return {&spec, std::nullopt};
        // The size check guards the index read after it, and the '=' test keeps longer words out:
        // "--autostarted" has 'e' at index 11 and matches nothing. Options without a value skip
        // this form, so "--help=x" is unknown.
        if (!spec.value.empty() && argument.starts_with(spec.name) && argument.size() > spec.name.size() &&
            argument[spec.name.size()] == '=')
            return {&spec, argument.substr(spec.name.size() + 1)};
    }
    return {};
}

CommandLineAction request_of(Option option) {
    switch (option) {
        case Option::Show: return CommandLineAction::ShowMainWindow;
        case Option::Quick: return CommandLineAction::OpenQuickWindow;
        case Option::Quit: return CommandLineAction::Quit;
        default: return CommandLineAction::None;
    }
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine result;
    bool quit = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto [spec, inline_value] = named_option(arguments[i]);
        if (!spec) continue;
        switch (spec->option) {
            // Help and version return a fresh value at once, discarding flags and errors gathered
            // before them.
            case Option::Help: return {.action = CommandLine::Action::PrintHelp};
            case Option::Version: return {.action = CommandLine::Action::PrintVersion};
            case Option::Hidden: result.hidden = true; break;
            case Option::Quit: quit = true; break;
            // The running copy's own actions are left for it: a first copy starts as usual, then does them.
            case Option::Show:
            case Option::Quick: break;
            case Option::Autostart: {
                std::string_view value = inline_value.value_or("");
                // Without an inline value the next argument is consumed even if it looks like an
                // option, so "--autostart --show" is an error about "--show"; at the end of the
                // list the value stays empty.
                if (!inline_value && i + 1 < arguments.size()) value = arguments[++i];
                // Tested after the value is consumed, so a later --autostart still takes its value
                // with it.
                if (result.action == CommandLine::Action::UsageError) break;  // keep the first error
                if (value == "on" || value == "off") {
                    result.action = CommandLine::Action::SetAutostart;
                    result.autostart = value == "on";
                } else {
                    result.action = CommandLine::Action::UsageError;
                    result.error = std::string(spec->name) + " takes \"on\" or \"off\"" +
                                   (value.empty() ? std::string() : ", not \"" + std::string(value) + "\"");
                }
                break;
            }
        }
    }
    // A request counts only when it is the sole argument: "--show" gives ShowMainWindow, "--show
    // --hidden" gives None. The action remains Run in both cases.
    if (arguments.size() == 1)
        if (const auto [spec, inline_value] = named_option(arguments[0]); spec && !inline_value)
            result.request = request_of(spec->option);
    // Needs the final action and count, hence its place after the loop. Unknown arguments count as
    // well, so "--quit x" is a usage error.
    if (quit && result.action != CommandLine::Action::UsageError) {
        if (arguments.size() == 1) return {.action = CommandLine::Action::Quit, .request = CommandLineAction::Quit};
        result.action = CommandLine::Action::UsageError;
        result.error = std::string(option_name(Option::Quit)) + " takes no other arguments";
    }
    return result;
}

std::string version_text() {
    const auto identity = config::make_identity();
    return identity.product_name + " " + identity.version + "\n";
}

std::string help_text() {
    constexpr std::size_t HelpColumn = 22;  // where the descriptions start
    std::string options;
    for (const auto& spec : Options) {
        std::string line = "  " + std::string(spec.name) + (spec.value.empty() ? "" : " " + std::string(spec.value));
        // Pads to the description column but keeps at least two spaces: the line for --hidden
        // grows from 10 to 22 characters, and the one for --autostart on|off, at 20, lands on 22
        // exactly.
        line.resize(std::max(line.size() + 2, HelpColumn), ' ');
        std::string help(spec.help);
        // The 7 is the length of "{limit}"; the row for --quit then reads "at most 10 s".
        if (const auto limit = help.find("{limit}"); limit != std::string::npos)
            help.replace(limit, 7, std::to_string(QuitLimit.count()));
        // Indents continuation lines. The step of HelpColumn + 1 passes the line break and the
        // spaces just inserted: a break at index 48 gets spaces at 49 to 70, and the search
        // resumes at 71.
        for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += HelpColumn + 1)
            help.insert(at + 1, HelpColumn, ' ');
        options += line + help + "\n";
    }
    const auto identity = config::make_identity();
    return "Usage: ai-selvaro [--hidden]\n"
           "       ai-selvaro --show | --quick | --quit\n"
           "       ai-selvaro --autostart on|off\n"
           "       ai-selvaro --version | --help\n"
           "\n" +
           identity.product_name +
           " keeps the AI Selvaro service at hand on the desktop: its window, resident in the\n"
           "tray when closed, Ctrl+Shift+A to bring it back and Ctrl+Shift+Q for a quick question.\n"
           "One copy runs per session; starting it again brings the running copy's window back.\n"
           "\n"
           "Options:\n" +
           options +
           "\n"
           "Exit status: 0 done; " + std::to_string(FailedExitStatus) +
           " --autostart or --quit could not be carried out; " + std::to_string(UsageExitStatus) +
           " a wrong command\nline; " + std::to_string(shell::UnansweredExitStatus) +
           " the running copy does not answer; " + std::to_string(shell::FatalExitStatus) +
           " the program could not start.\n";
}

CommandLineAnswer answer_command_line(const CommandLine& command_line) {
    using shell::ConsoleStream;
    switch (command_line.action) {
    case CommandLine::Action::Run:
        return {};
    case CommandLine::Action::PrintVersion:
        shell::write_console(ConsoleStream::Output, version_text());
        return {.answered = true, .exit_status = 0};
    case CommandLine::Action::PrintHelp:
        shell::write_console(ConsoleStream::Output, help_text());
        return {.answered = true, .exit_status = 0};
    case CommandLine::Action::UsageError:
        shell::write_console(ConsoleStream::Error,
                             "ai-selvaro: " + command_line.error + "\nTry 'ai-selvaro --help' for more information.\n");
        return {.answered = true, .exit_status = UsageExitStatus};
    case CommandLine::Action::SetAutostart:
        if (auto done = set_start_at_login(command_line.autostart); !done) {
            shell::write_console(ConsoleStream::Error, "ai-selvaro: " + done.error().message + "\n");
            return {.answered = true, .exit_status = FailedExitStatus};
        }
        return {.answered = true, .exit_status = 0};
    case CommandLine::Action::Quit: {
        const auto identity = config::make_identity();
        // Any outcome but StillRunning counts as done and gives status 0.
        if (shell::quit_running_copy(identity.identifier, QuitLimit) == shell::QuitOutcome::StillRunning) {
            shell::write_console(ConsoleStream::Error, "ai-selvaro: the running copy of " + identity.product_name +
                                                           " did not end within " +
                                                           std::to_string(QuitLimit.count()) + " s\n");
            return {.answered = true, .exit_status = FailedExitStatus};
        }
        return {.answered = true, .exit_status = 0};
    }
    }
    return {};
}

}  // namespace selvaro
