/*
 * Decides what a running program does when another copy is started, from that copy's arguments. An
 * explicit action is carried out first and ends the matter; otherwise a hidden start is ignored,
 * and a plain start shows the main window and closes the quick one.
 */
#include "second_instance.h"

#include <span>

#include "command_line.h"

#include "main_window.h"
#include "quick_window.h"
#include "selvaro/console.h"

namespace selvaro {

CommandLineAction command_line_action(std::span<const std::string> arguments) {
    // Without even a program name there is nothing for subspan(1) to skip, and calling it on an
    // empty span is undefined.
    if (arguments.empty()) return CommandLineAction::None;
    return parse_command_line(arguments.subspan(1)).request;
}

void run_command_line_action(const shell::ShellHandle& shell, CommandLineAction action) {
    switch (action) {
        case CommandLineAction::ShowMainWindow:
            show_main_window(shell);
            break;
        case CommandLineAction::OpenQuickWindow:
            open_quick_window(shell);
            break;
        case CommandLineAction::Quit:
            shell.exit(0);
            break;
        case CommandLineAction::None:
            break;
    }
}

void on_second_instance(const shell::ShellHandle& shell, std::vector<std::string> arguments, std::string) {
    // Checked before the hidden option, so an action given together with it is still carried out.
    if (const auto action = command_line_action(arguments); action != CommandLineAction::None)
        return run_command_line_action(shell, action);
    // A copy started hidden (at log-in) while this one runs changes nothing on screen.
    const std::span<const std::string> options =
        arguments.empty() ? std::span<const std::string>() : std::span(arguments).subspan(1);
    if (parse_command_line(options).hidden) return;
    show_main_window(shell);
    // Absence is normal here: the quick window exists only after it has been opened.
    if (const auto quick = shell.get_window(QuickWindowLabel); quick)
        if (const auto closed = quick->close(); !closed)
            shell::log_line("the quick window could not be closed: " + closed.error().message);
}

}  // namespace selvaro
