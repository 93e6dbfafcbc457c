#include "shell/input_method_module.h"

#include <vector>

namespace selvaro::shell {
namespace {

// Modules that work only on a Wayland display.
bool wayland_only(std::string_view module) { return module == "wayland" || module == "waylandgtk"; }

std::vector<std::string_view> split(std::string_view list, char separator) {
    std::vector<std::string_view> parts;
    while (!list.empty()) {
        const auto end = list.find(separator);
        if (const auto part = list.substr(0, end); !part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return parts;
}

// The X11 route of the input method XMODIFIERS ("@im=NAME") names: its own
// module where the toolkit has one, else the X input method protocol.
std::string module_for_xmodifiers(std::string_view xmodifiers) {
    constexpr std::string_view Prefix = "@im=";
    if (!xmodifiers.starts_with(Prefix)) return {};
    const std::string_view name = xmodifiers.substr(Prefix.size());
    if (name.empty() || name == "none") return {};
    if (name == "ibus") return "ibus";
    if (name == "fcitx" || name == "fcitx5") return "fcitx";
    return "xim";
}

}  // namespace

std::optional<InputMethodModuleChoice> input_method_module_for_x11(std::string_view named,
                                                                    std::string_view xmodifiers) {
    const std::vector<std::string_view> modules = split(named, ':');
    std::string usable;
    bool dropped = false;
    for (const std::string_view module : modules) {
        if (wayland_only(module)) {
            dropped = true;
            continue;
        }
        if (!usable.empty()) usable += ':';
        usable += module;
    }
    if (!dropped) return std::nullopt;
    return InputMethodModuleChoice{usable.empty() ? module_for_xmodifiers(xmodifiers) : usable};
}

}  // namespace selvaro::shell
