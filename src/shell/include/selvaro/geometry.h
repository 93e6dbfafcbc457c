#pragma once

// Points and rectangles on the desktop, in its coordinates as the platform
// has them (logical pixels on Linux, device pixels on Windows).

namespace selvaro::shell {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace selvaro::shell
