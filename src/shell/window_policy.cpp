#include "shell/window_policy.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "shell/platform.h"

namespace selvaro::shell {
namespace {

constexpr std::array ZoomLevels{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from a web view may be off by rounding.
constexpr double ZoomTolerance = 1e-6;

}  // namespace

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
            const auto above = std::upper_bound(ZoomLevels.begin(), ZoomLevels.end(), current + ZoomTolerance);
            return above == ZoomLevels.end() ? ZoomLevels.back() : *above;
        }
        case ZoomStep::Out: {
            const auto below = std::lower_bound(ZoomLevels.begin(), ZoomLevels.end(), current - ZoomTolerance);
            return below == ZoomLevels.begin() ? ZoomLevels.front() : *std::prev(below);
        }
        case ZoomStep::Reset:
            return 1.0;
    }
    return current;
}

}  // namespace selvaro::shell
