#include "app/second_instance.h"

#include "windows/main_window.h"
#include "windows/quick_window.h"

namespace selvaro {

void on_second_instance(const shell::ShellHandle& shell, std::vector<std::string>, std::string) {
    show_main_window(shell);
    if (const auto quick = shell.get_window(QuickWindowLabel)) (void)quick->close();
}

}  // namespace selvaro
