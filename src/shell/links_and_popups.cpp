#include "shell/links_and_popups.h"

#include <algorithm>
#include <array>
#include <cctype>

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

}  // namespace selvaro::shell
