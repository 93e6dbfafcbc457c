/*
 * Sends a page's call to the program's own handler or, for a shell command, through the permission
 * check to a component, and rejects what nobody takes.
 */
#include "shell/page_router.h"

#include "shell/runtime.h"

namespace selvaro::shell {

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void route_page_call(Runtime& runtime, PageCall& call) {
    if (!is_shell_command(call.command)) {
        if (!runtime.handle_own_command(call)) call.reject(not_found(call.command));
        return;
    }
    const auto* table = runtime.context().permissions;
    if (!table) return call.reject(not_found(call.command));
    auto grants = check_page_command(*table, call.command, call.window_label, call.webview_label, call.origin);
    if (!grants) return call.reject(grants.error().message);

    const auto name = split_shell_command(call.command);
    // A name without "|" yields no component and ends in the same refusal as an unknown one.
    PageCommandComponent* component = name ? runtime.find_component(name->component) : nullptr;
    if (!component || !component->handle(name->command, call, *grants)) call.reject(not_found(call.command));
}

}  // namespace selvaro::shell
