/*
 * Turns the program's arguments into one CommandLine value, then carries out the requests that
 * need no running application. parse_command_line only reads: it collects flags in a single pass,
 * settles --quit once the pass is over, and reports misuse as an action instead of printing it.
 * answer_command_line takes that value and does the output and the work, and its answer tells the
 * caller whether to exit with the given status or go on and start. The texts and the quit request
 * take the product name and identifier from the app config, which is built anew for each use.
 */
#include "app/command_line.h"

#include "app/start_at_login.h"
#include "config/config.h"
#include "shell/console.h"
#include "shell/result.h"
#include "shell/single_instance.h"

namespace selvaro {

CommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine result;
    bool quit = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Returning a fresh value drops whatever was gathered so far, so "--autostart=maybe
        // --help" prints the help and not the error.
        if (argument == "--help") return {.action = CommandLine::Action::PrintHelp};
        if (argument == "--version") return {.action = CommandLine::Action::PrintVersion};
        if (argument == HiddenOption) {
            result.hidden = true;
            continue;
        }
        if (argument == QuitOption) {
            quit = true;
            continue;
        }
        std::string_view value;
        if (argument == "--autostart") {
            // The next argument is consumed whatever it is, and ++i keeps the loop from reading it
            // again: "--autostart --hidden" is a usage error and does not set hidden. At the end
            // of the list the value stays empty.
            if (i + 1 < arguments.size()) value = arguments[++i];
        } else if (argument.starts_with("--autostart=")) {
            // The '=' sits at index 11, so "--autostart=on" yields "on" and "--autostart=" yields
            // an empty value, which is refused below.
            value = argument.substr(argument.find('=') + 1);
        } else {
            continue;
        }
        // The value is already consumed by now, so it is not mistaken for an option.
        if (result.action == CommandLine::Action::UsageError) continue;  // keep the first error
        // Of several valid settings the last one wins; an invalid one after a valid one still
        // turns the whole line into an error.
        if (value == "on" || value == "off") {
            result.action = CommandLine::Action::SetAutostart;
            result.autostart = value == "on";
        } else {
            result.action = CommandLine::Action::UsageError;
            result.error = "--autostart takes \"on\" or \"off\"" +
                           (value.empty() ? std::string() : ", not \"" + std::string(value) + "\"");
        }
    }
    // Checked after the loop because --quit depends on the full argument count; an --autostart
    // error found earlier keeps its own message.
    if (quit && result.action != CommandLine::Action::UsageError) {
        // Unknown and repeated arguments count too: "--quit --quit" has size 2 and is refused.
        if (arguments.size() == 1) return {.action = CommandLine::Action::Quit};
        result.action = CommandLine::Action::UsageError;
        result.error = "--quit takes no other arguments";
    }
    return result;
}

std::string version_text() {
    const auto identity = config::make_app_config().identity;
    return identity.product_name + " " + identity.version + "\n";
}

// The quit limit and exit statuses are formatted from the constants the code uses, while option
// names and descriptions are literal text to be kept in step with the parser by hand.
std::string help_text() {
    const auto identity = config::make_app_config().identity;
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
           "Options:\n"
           "  --hidden            start in the tray without showing the main window\n"
           "  --show              show the main window of the copy that runs (or start with it)\n"
           "  --quick             open the quick-question window of the copy that runs (or start\n"
           "                      and open it); for keyboard settings that run a command\n"
           "  --quit              end the copy that runs, waiting at most " +
           std::to_string(QuitLimit.count()) +
           " s for it; starts nothing\n"
           "  --autostart on|off  start hidden at log-in from now on, or no longer\n"
           "                      (Linux; on Windows the installer offers it)\n"
           "  --version           print the version and exit\n"
           "  --help              print this help and exit\n"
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
        const auto identity = config::make_app_config().identity;
        // Only StillRunning is a failure; every other outcome ends with status 0.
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
