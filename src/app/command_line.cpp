#include "app/command_line.h"

#include "app/start_at_login.h"
#include "config/config.h"
#include "shell/console.h"

namespace selvaro {

CommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help") return {.action = CommandLine::Action::PrintHelp};
        if (argument == "--version") return {.action = CommandLine::Action::PrintVersion};
        if (argument == HiddenOption) {
            result.hidden = true;
            continue;
        }
        std::string_view value;
        if (argument == "--autostart") {
            if (i + 1 < arguments.size()) value = arguments[++i];
        } else if (argument.starts_with("--autostart=")) {
            value = argument.substr(argument.find('=') + 1);
        } else {
            continue;
        }
        if (result.action == CommandLine::Action::UsageError) continue;  // keep the first error
        if (value == "on" || value == "off") {
            result.action = CommandLine::Action::SetAutostart;
            result.autostart = value == "on";
        } else {
            result.action = CommandLine::Action::UsageError;
            result.error = "--autostart takes \"on\" or \"off\"" +
                           (value.empty() ? std::string() : ", not \"" + std::string(value) + "\"");
        }
    }
    return result;
}

std::string version_text() {
    const auto identity = config::make_app_config().identity;
    return identity.product_name + " " + identity.version + "\n";
}

std::string help_text() {
    const auto identity = config::make_app_config().identity;
    return "Usage: ai-selvaro [--hidden] [--autostart on|off] [--version] [--help]\n"
           "\n" +
           identity.product_name +
           " keeps the AI Selvaro service at hand on the desktop: its window, resident in the\n"
           "tray when closed, Ctrl+Shift+A to bring it back and Ctrl+Shift+Q for a quick question.\n"
           "One copy runs per session; starting it again brings the running copy's window back.\n"
           "\n"
           "Options:\n"
           "  --hidden            start in the tray without showing the main window\n"
           "  --autostart on|off  start hidden at log-in from now on, or no longer\n"
           "                      (Linux; on Windows the installer offers it)\n"
           "  --version           print the version and exit\n"
           "  --help              print this help and exit\n";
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
            return {.answered = true, .exit_status = 1};
        }
        return {.answered = true, .exit_status = 0};
    }
    return {};
}

}  // namespace selvaro
