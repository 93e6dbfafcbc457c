// The Win32 tray icon: what the notification area tells its window. It needs
// a notification area, so it runs on a Wine desktop rather than in the console.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "shell/win32/tray.h"

namespace selvaro::shell::win32 {
namespace {

constexpr std::uint8_t OnePixel[] = {0, 0, 0, 255};

TrayIconSpec small_tray() {
    TrayIconSpec spec;
    spec.tooltip = "tray test";
    spec.icon = Icon{.width = 1, .height = 1, .rgba = OnePixel};
    return spec;
}

// What the notification area sends the tray window about its icon.
LRESULT tell(const TrayAnchor& anchor, UINT what) {
    return SendMessageW(anchor.window, WM_APP + 1, anchor.icon_id, what);
}

TEST(TrayBalloon, AClickOnTheBalloonIsPassedOnAndNothingElseIs) {
    auto tray = create_tray_icon(small_tray(), NativeTrayEvents{});
    ASSERT_TRUE(tray) << tray.error().message;
    int clicks = 0;
    (*tray)->on_balloon_click([&] { ++clicks; });
    const auto anchor = (*tray)->anchor().lock();
    ASSERT_TRUE(anchor);

    tell(*anchor, NIN_BALLOONSHOW);
    tell(*anchor, NIN_BALLOONTIMEOUT);
    tell(*anchor, NIN_BALLOONHIDE);
    EXPECT_EQ(clicks, 0) << "a balloon shown, timed out or hidden is not a click";
    tell(*anchor, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace selvaro::shell::win32
