/*
 * Answers page queries by resolving or rejecting the call they arrive in, from what the runtime
 * reports at that moment. Both handlers return true once the call is answered, a rejection
 * included, and false with the call untouched when the command is unknown. Window state queries
 * share one path: find the command, settle the label, fetch that window's state, turn it into
 * JSON.
 */
#include "shell/core_commands.h"

#include <functional>
#include <map>

#include "shell/runtime.h"

namespace selvaro::shell {

bool AppCommands::handle(std::string_view command, PageCall& call, std::span<const CommandGrant>) {
    const auto& identity = runtime_.context().config.identity;
    if (command == "name") {
        call.resolve(identity.product_name);
    } else if (command == "version") {
        call.resolve(identity.version);
    } else if (command == "identifier") {
        call.resolve(identity.identifier);
    } else if (command == "supports_multiple_windows") {
        call.resolve(true);
    } else {
        return false;
    }
    return true;
}

bool WindowCommands::handle(std::string_view command, PageCall& call, std::span<const CommandGrant>) {
    if (command == "get_all_windows") {
        call.resolve(runtime_.window_labels());
        return true;
    }
    using Query = std::function<Json(const WindowState&)>;
    // Built on the first query and shared by all later ones. The functions capture nothing and get
    // the state as an argument, so one table fits every window.
    static const std::map<std::string_view, Query> queries = {
        {"title", [](const WindowState& s) { return Json(s.title); }},
        {"inner_size", [](const WindowState& s) { return Json{{"width", s.inner_width}, {"height", s.inner_height}}; }},
        {"outer_size", [](const WindowState& s) { return Json{{"width", s.outer_width}, {"height", s.outer_height}}; }},
        {"inner_position", [](const WindowState& s) { return Json{{"x", s.x}, {"y", s.y}}; }},
        {"outer_position", [](const WindowState& s) { return Json{{"x", s.x}, {"y", s.y}}; }},
        {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
        {"is_visible", [](const WindowState& s) { return Json(s.visible); }},
        {"is_minimized", [](const WindowState& s) { return Json(s.minimized); }},
        {"is_maximized", [](const WindowState& s) { return Json(s.maximized); }},
        {"is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); }},
        {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
        {"is_decorated", [](const WindowState& s) { return Json(s.decorated); }},
        {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
        {"is_always_on_top", [](const WindowState& s) { return Json(s.always_on_top); }},
    };
    const auto query = queries.find(command);
    // Checked before the arguments, so an unknown command returns false without a rejection over
    // its label.
    if (query == queries.end()) return false;

    // A page asks about its own window unless it names another by label.
    std::string label = call.window_label;
    // {"label": "settings"} asks about that window; arguments that are not JSON, not an object or
    // without the key keep the caller's own label.
    if (const auto* arguments = std::get_if<Json>(&call.arguments);
        arguments && arguments->is_object() && arguments->contains("label")) {
        if (!(*arguments)["label"].is_string()) {
            call.reject("invalid args `label` for command `" + std::string(command) + "`: expected a string");
            return true;
        }
        label = (*arguments)["label"].get<std::string>();
    }
    const auto state = runtime_.window_state(label);
    // The label may come from the page, so a window that is not there is an ordinary rejected
    // answer.
    if (!state) {
        call.reject("window not found: " + label);
        return true;
    }
    call.resolve(query->second(*state));
    return true;
}

}  // namespace selvaro::shell
