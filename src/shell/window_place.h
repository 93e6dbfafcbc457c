#pragma once

// Where windows go on the desktop's monitors: the same rules on every platform.
//
// Places are in the desktop's coordinates as the platform has them (logical
// pixels on Linux, device pixels on Windows): the top-left corner of the
// window's frame and the size of its content.

#include <optional>
#include <vector>

#include "selvaro/geometry.h"

namespace selvaro::shell {

struct Monitor {
    Rect area;
    Rect work_area;      // the area less panels and docks
    double scale = 1.0;  // desktop units per logical pixel of a window's configured size
};

// The monitors as they are now, the primary one first, and the pointer if the
// desktop tells where it is.
struct Screen {
    std::vector<Monitor> monitors;
    std::optional<Point> pointer;
};

// The monitor with the pointer, else the primary one; none on a desktop that
// names no monitor.
const Monitor* monitor_with_pointer(const Screen& screen);

// A window of this size, cut down to the work area where it would not fit,
// centred in the work area.
Rect centred_in(const Rect& work_area, int width, int height);

// Where a window at `place` goes when it opens or is brought back. It stays
// where it is while it fits one monitor: at least half of it on that
// monitor's work area, and no larger than that work area. Otherwise (its
// monitor was unplugged, the resolution was lowered) it is centred on the
// monitor with the pointer, cut down to fit that work area. A desktop that
// names no monitor leaves it where it is.
Rect place_on_screen(const Rect& place, const Screen& screen);

// Where a window that follows the pointer goes when it is brought up: left
// where it is when its centre is on the monitor with the pointer, else
// centred there, at its own size or, when it has no place yet, at `width` ×
// `height` logical pixels. A desktop that names no monitor: nothing.
std::optional<Rect> place_near_pointer(const std::optional<Rect>& place, double width, double height,
                                       const Screen& screen);

}  // namespace selvaro::shell
