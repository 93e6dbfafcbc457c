/*
 * Works out where windows go from the monitors and pointer it is given, and keeps no state of its
 * own. Each placing function picks a monitor, leaves a place that already suits it, and otherwise
 * goes through centred_in(), which cuts the size to the work area before centring.
 */
#include "shell/window_place.h"

#include "shell/links_and_popups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace selvaro::shell {
namespace {

// The right and bottom edges are outside, so side-by-side monitors do not share a point: an area
// at 0 of width 1920 holds x 1919 but not 1920.
bool contains(const Rect& area, Point point) {
    return point.x >= area.x && point.x < area.x + area.width && point.y >= area.y && point.y < area.y + area.height;
}

std::int64_t overlap(const Rect& a, const Rect& b) {
    const std::int64_t width = std::min<std::int64_t>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const std::int64_t height = std::min<std::int64_t>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both sides are tested because two negative ones would multiply to a positive area.
    return width > 0 && height > 0 ? width * height : 0;
}

bool fits(const Rect& place, const Monitor& monitor) {
    const Rect& work = monitor.work_area;
    if (place.width > work.width || place.height > work.height) return false;
    // Doubling the overlap avoids halving an odd area. An 800 × 600 window hanging 400 over the
    // left edge overlaps by 240000, twice which is its 480000, so it still fits; at 401 it does
    // not.
    return 2 * overlap(place, work) >= std::int64_t{place.width} * place.height;
}

Point centre_of(const Rect& place) { return {place.x + place.width / 2, place.y + place.height / 2}; }

}  // namespace

// The result points into `screen`, so it must not outlive that list. A pointer in a gap between
// monitors counts as unknown.
const Monitor* monitor_with_pointer(const Screen& screen) {
    if (screen.monitors.empty()) return nullptr;
    if (screen.pointer)
        for (const auto& monitor : screen.monitors)
            if (contains(monitor.area, *screen.pointer)) return &monitor;
    return &screen.monitors.front();
}

Rect centred_in(const Rect& work_area, int width, int height) {
    // The inner max keeps the clamp's bounds in order for an empty work area.
    width = std::clamp(width, 1, std::max(1, work_area.width));
    height = std::clamp(height, 1, std::max(1, work_area.height));
    return {work_area.x + (work_area.width - width) / 2, work_area.y + (work_area.height - height) / 2, width, height};
}

Rect place_on_screen(const Rect& place, const Screen& screen) {
    const Monitor* target = monitor_with_pointer(screen);
    if (!target) return place;
    for (const auto& monitor : screen.monitors)
        if (fits(place, monitor)) return place;
    return centred_in(target->work_area, place.width, place.height);
}

std::optional<Rect> place_near_pointer(const std::optional<Rect>& place, double width, double height,
                                       const Screen& screen) {
    const Monitor* target = monitor_with_pointer(screen);
    if (!target) return std::nullopt;
    if (place && contains(target->area, centre_of(*place))) return place;
    if (place) return centred_in(target->work_area, place->width, place->height);
    // Only the configured size is scaled, as a known place is already in desktop units: 800 at
    // scale 1.5 becomes 1200.
    return centred_in(target->work_area, static_cast<int>(std::lround(width * target->scale)),
                      static_cast<int>(std::lround(height * target->scale)));
}

Rect popup_place(const Rect& opener, const PopupFeatures& features, const Screen& screen) {
    const Point centre = centre_of(opener);
    const auto on_it = std::ranges::find_if(screen.monitors, [&](const Monitor& m) { return contains(m.area, centre); });
    const Monitor* monitor = on_it != screen.monitors.end() ? &*on_it : monitor_with_pointer(screen);
    // Sizes smaller than a browser allows a pop-up are raised to its minimum.
    constexpr int MinimumSide = 100;
    const double scale = monitor ? monitor->scale : 1.0;
    // The minimum applies before scaling: a requested 50 becomes 100, then 150 at scale 1.5.
    const int width = static_cast<int>(std::lround(std::max(features.width.value_or(PopupDefaultWidth), MinimumSide) * scale));
    const int height =
        static_cast<int>(std::lround(std::max(features.height.value_or(PopupDefaultHeight), MinimumSide) * scale));
    if (!monitor) return {centre.x - width / 2, centre.y - height / 2, width, height};
    const Rect& work = monitor->work_area;
    // An area as large as the work area but centred on the opener makes centred_in() cut the size
    // and centre on the opener at once. The clamp then moves the result back on screen: with a
    // work area from 0 to 1920, an opener centred at 1800 and a width of 800, x goes from 1400 to
    // 1120.
    const Rect place = centred_in({centre.x - work.width / 2, centre.y - work.height / 2, work.width, work.height},
                                  width, height);
    return {std::clamp(place.x, work.x, work.x + work.width - place.width),
            std::clamp(place.y, work.y, work.y + work.height - place.height), place.width, place.height};
}

}  // namespace selvaro::shell
