#include "app/second_instance.h"

#include <span>

#include "app/command_line.h"

#include "windows/main_window.h"
#include "windows/quick_window.h"

namespace selvaro {

void on_second_instance(const shell::ShellHandle& shell, std::vector<std::string> arguments, std::string) {
    // A copy started hidden (at log-in) while this one runs changes nothing on screen.
    const std::span<const std::string> options =
        arguments.empty() ? std::span<const std::string>() : std::span(arguments).subspan(1);
    if (parse_command_line(options).hidden) return;
    show_main_window(shell);
    if (const auto quick = shell.get_window(QuickWindowLabel)) (void)quick->close();
}

}  // namespace selvaro
