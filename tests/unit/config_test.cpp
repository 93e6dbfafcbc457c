// The configuration record compiled into the program.

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/origins.h"

namespace selvaro::config {
namespace {

// The version is checked twice, as one string and as three numbers, so a new release has to change
// both here.
TEST(Config, IdentityAndPackage) {
    const auto context = make_app_context();
    EXPECT_EQ(context.config.identity.product_name, "AI Selvaro");
    EXPECT_EQ(context.config.identity.version, "0.1.3");
    EXPECT_EQ(context.config.identity.identifier, "kr.norvale.quorvin");
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 3u);
    EXPECT_EQ(context.package.authors, "you");
}

TEST(Config, TheOnlyConfiguredWindowIsMain) {
    const auto config = make_app_config();
    // An assertion rather than an expectation: it ends the test before windows[0] could be read
    // from an empty list.
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    // Built from ServiceOrigin, so a change of origin needs no edit here, but the address must
    // stay the root path.
    EXPECT_EQ(main.url, std::string(ServiceOrigin) + "/");
    EXPECT_EQ(main.title, "AI Selvaro");
    EXPECT_EQ(main.width, 1280.0);
    EXPECT_EQ(main.height, 800.0);
    EXPECT_EQ(main.min_width, 1024.0);
    EXPECT_EQ(main.min_height, 700.0);
    EXPECT_TRUE(main.center);
    EXPECT_FALSE(main.drag_drop_enabled);
    EXPECT_TRUE(main.zoom_hotkeys_enabled);
    EXPECT_TRUE(main.find_in_page);
    EXPECT_EQ(main.devtools, false);
    EXPECT_TRUE(main.resizable && main.decorations && main.visible && main.focus);
    EXPECT_FALSE(main.always_on_top || main.skip_taskbar);
}

// Made-up origins show that the policy is built from its arguments. The expected list has the
// wildcard form for the first origin and the second origin as given.
TEST(Config, PolicyNamesBothOriginsAndEverySubdomain) {
    const auto csp = make_content_security_policy("https://svc.example", "https://second.example");
    // The count covers the directives not compared below: adding or dropping one fails here. at()
    // throws for a missing name, which fails the test too.
    EXPECT_EQ(csp.size(), 13u);
    const std::string origins = "https://svc.example https://*.svc.example https://second.example";
    EXPECT_EQ(csp.at("default-src"), "'self' " + origins);
    EXPECT_EQ(csp.at("script-src"), "'self' 'unsafe-inline' " + origins);
    EXPECT_EQ(csp.at("style-src"), "'self' 'unsafe-inline' " + origins);
    EXPECT_EQ(csp.at("frame-ancestors"), "'none'");
    EXPECT_EQ(csp.at("img-src"), "'self' data: blob: https:");
    EXPECT_EQ(csp.at("worker-src"), "'self' blob:");
}

TEST(Config, DefaultWindowIconIs32By32Rgba) {
    const auto icon = default_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels of 4 bytes make 4096. Byte 3 is the alpha of the first pixel and byte 4095
    // that of the last, so the two checks below look at opposite corners.
    EXPECT_EQ(icon.rgba.size(), 4096u);
    // Corners outside the rounded square are fully transparent.
    EXPECT_EQ(icon.rgba[3], 0);
    EXPECT_EQ(icon.rgba[4096 - 1], 0);
}

}  // namespace
}  // namespace selvaro::config
