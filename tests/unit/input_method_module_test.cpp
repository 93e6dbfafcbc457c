// The input method module of the program's X11 windows on any session.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/input_method_module.h"

namespace selvaro::shell {
namespace {

// XMODIFIERS decides only when nothing is left of the list once its Wayland entries are dropped:
// wayland:ibus gives ibus although XMODIFIERS names fcitx, while wayland alone with @im=fcitx5
// gives fcitx. An input method such as kime is reached through xim.
TEST(InputMethodModule, AModuleOnlyAWaylandDisplayServesGivesWayToTheSessionsX11Route) {
    struct Case {
        const char* named;
        const char* xmodifiers;
        std::optional<std::string> module;  // none: the session's setting stays
    };
    const Case cases[] = {
        {"", "", std::nullopt},
        {"ibus", "@im=ibus", std::nullopt},
        {"fcitx", "@im=fcitx", std::nullopt},
        {"xim", "@im=kime", std::nullopt},
        {"wayland", "@im=ibus", "ibus"},
        {"wayland", "@im=fcitx", "fcitx"},
        {"wayland", "@im=fcitx5", "fcitx"},
        {"waylandgtk", "@im=kime", "xim"},
        {"wayland", "", ""},
        {"wayland", "@im=none", ""},
        {"wayland", "im=ibus", ""},
        {"wayland:ibus", "@im=fcitx", "ibus"},
        {"ibus:wayland:xim", "", "ibus:xim"},
        {"::wayland", "@im=ibus", "ibus"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("GTK_IM_MODULE=") + test.named + " XMODIFIERS=" + test.xmodifiers);
        const auto choice = input_method_module_for_x11(test.named, test.xmodifiers);
        // An assertion that ends the test on a mismatch, because the next line dereferences
        // test.module whenever a choice was made.
        ASSERT_EQ(choice.has_value(), test.module.has_value());
        if (choice) EXPECT_EQ(choice->module, *test.module);
    }
}

}  // namespace
}  // namespace selvaro::shell
