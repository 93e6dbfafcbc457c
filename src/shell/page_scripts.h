#pragma once

// Scripts the shell's services put into every page of the program's web
// views. Their sources are the .js files beside this header, compiled in.

#include <string_view>

namespace selvaro::shell {

enum class PageScript {
    NotificationInterface,  // the web notification interface, forwarded to the notification service
};

extern const std::string_view NotificationInterfaceScript;

inline std::string_view page_script_source(PageScript) { return NotificationInterfaceScript; }

}  // namespace selvaro::shell
