#include "shell/links_and_popups.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace selvaro::shell {
namespace {

std::string scheme_of(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (const char c : address.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

bool is_mail_or_telephone(std::string_view address) {
    const std::string scheme = scheme_of(address);
    return scheme == "mailto" || scheme == "tel";
}

// The click a browser would open in a new tab or window: the left button or
// the keyboard (Enter on a focused link), neither Alt nor Meta held (those
// are the page's, or the engine's).
bool plain_primary_click(const NavigationRequest& request) {
    return (!request.button || *request.button == MouseButton::Left) && !request.keys.alt && !request.keys.meta;
}

}  // namespace

bool opens_outside(std::string_view address) {
    static constexpr std::array<std::string_view, 4> Schemes{"http", "https", "mailto", "tel"};
    return std::ranges::find(Schemes, scheme_of(address)) != Schemes.end();
}

NavigationOutcome outcome_for(const NavigationRequest& request, bool links_open_outside) {
    const NavigationOutcome outside =
        links_open_outside ? NavigationOutcome::OpenWithDefaultHandler : NavigationOutcome::Refuse;
    switch (request.kind) {
        case NavigationRequest::Kind::LinkClick: {
            const bool for_a_new_context = request.keys.control || request.keys.shift;
            if (!for_a_new_context || !plain_primary_click(request) || !opens_outside(request.address))
                return NavigationOutcome::Proceed;
            // A click the page's script made with the keys it chose opens nothing.
            return request.user_gesture ? outside : NavigationOutcome::Refuse;
        }
        case NavigationRequest::Kind::LinkNewWindow:
            if (!request.user_gesture || !plain_primary_click(request) || !opens_outside(request.address))
                return NavigationOutcome::Refuse;
            return outside;
        case NavigationRequest::Kind::ScriptNewWindow:
            if (!request.user_gesture) return NavigationOutcome::Refuse;
            return is_mail_or_telephone(request.address) ? outside : NavigationOutcome::OpenPopup;
        case NavigationRequest::Kind::Other: return NavigationOutcome::Proceed;
    }
    return NavigationOutcome::Refuse;
}

Rect popup_place(const Rect& opener, const PopupFeatures& features, const Screen& screen) {
    const Point centre{opener.x + opener.width / 2, opener.y + opener.height / 2};
    const Monitor* monitor = nullptr;
    for (const auto& candidate : screen.monitors) {
        const Rect& area = candidate.area;
        if (centre.x >= area.x && centre.x < area.x + area.width && centre.y >= area.y &&
            centre.y < area.y + area.height)
            monitor = &candidate;
    }
    if (!monitor) monitor = monitor_with_pointer(screen);
    // Sizes smaller than a browser allows a pop-up are raised to its minimum.
    constexpr int MinimumSide = 100;
    const double scale = monitor ? monitor->scale : 1.0;
    const int width = static_cast<int>(std::lround(std::max(features.width.value_or(PopupDefaultWidth), MinimumSide) * scale));
    const int height =
        static_cast<int>(std::lround(std::max(features.height.value_or(PopupDefaultHeight), MinimumSide) * scale));
    Rect place{centre.x - width / 2, centre.y - height / 2, width, height};
    if (!monitor) return place;
    const Rect& work = monitor->work_area;
    place.width = std::min(place.width, work.width);
    place.height = std::min(place.height, work.height);
    place.x = std::clamp(centre.x - place.width / 2, work.x, work.x + work.width - place.width);
    place.y = std::clamp(centre.y - place.height / 2, work.y, work.y + work.height - place.height);
    return place;
}

}  // namespace selvaro::shell
