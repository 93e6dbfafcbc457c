/*
 * Pure decisions about a window's size, its requests and its zoom: values go in, and a
 * configuration, an action or a factor comes out, with no window touched. The two sizing functions
 * change their own copy of the configuration, so only the returned one carries the result.
 */
#include "shell/window_policy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "selvaro/context.h"

#include "shell/platform.h"

namespace selvaro::shell {
namespace {

// Must stay in ascending order, because next_zoom_level searches it by bisection.
constexpr std::array ZoomLevels{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from a web view may be off by rounding.
constexpr double ZoomTolerance = 1e-6;

// The largest logical length that, in device pixels, fits the room.
double fitting_length(double room, double scale) { return std::max(1.0, std::floor(room / scale)); }

}  // namespace

WindowConfig fit_to_work_area(WindowConfig config, const WorkArea& area) {
    if (area.width <= 0 || area.height <= 0 || area.scale <= 0) return config;
    // An area 1920 wide with a frame of 10 at scale 1.5 leaves 1910 / 1.5, floored to 1273. A
    // frame larger than the area still gives 1.
    const double width = fitting_length(area.width - area.frame_width, area.scale);
    const double height = fitting_length(area.height - area.frame_height, area.scale);
    config.width = std::min(config.width, width);
    config.height = std::min(config.height, height);
    // A set minimum gets the same bound, so it cannot demand more than the room; an unset one
    // stays unset.
    if (config.min_width) config.min_width = std::min(*config.min_width, width);
    if (config.min_height) config.min_height = std::min(*config.min_height, height);
    return config;
}

WindowConfig sized_to_place(WindowConfig config, double scale) {
    if (!config.place) return config;
    // A place 1200 wide at scale 1.5 becomes 800; `scale` must not be zero.
    config.width = config.place->width / scale;
    config.height = config.place->height / scale;
    config.center = false;
    return config;
}

WindowAction action_for(WindowRequest request, const WindowState& state, bool tray_host_present) {
    switch (request) {
        case WindowRequest::Restore:
            return state.minimized ? WindowAction::Restore : WindowAction::None;
        case WindowRequest::Show:
            return state.visible ? WindowAction::None : WindowAction::Show;
        case WindowRequest::BringToFront:
            return state.visible && !state.minimized && !state.focused ? WindowAction::BringToFront
                                                                        : WindowAction::None;
        case WindowRequest::Hide:
            return tray_host_present ? WindowAction::Hide : WindowAction::Minimize;
    }
    return WindowAction::None;
}

double next_zoom_level(double current, ZoomStep step) {
    switch (step) {
        case ZoomStep::In: {
            // The tolerance keeps 1.0999995, read back for 1.1, from yielding 1.1 again: the
            // search starts at 1.1000005 and finds 1.25.
            const auto above = std::upper_bound(ZoomLevels.begin(), ZoomLevels.end(), current + ZoomTolerance);
            return above == ZoomLevels.end() ? ZoomLevels.back() : *above;
        }
        case ZoomStep::Out: {
            // Between levels this steps to the nearest lower one: 1.2 finds 1.25, and the level
            // before it is 1.1.
            const auto below = std::lower_bound(ZoomLevels.begin(), ZoomLevels.end(), current - ZoomTolerance);
            return below == ZoomLevels.begin() ? ZoomLevels.front() : *std::prev(below);
        }
        case ZoomStep::Reset:
            return 1.0;
    }
    return current;
}

}  // namespace selvaro::shell
