/*
 * Counts rebinds since a shortcut was last used: three are granted, the fourth close falls back.
 */
#include "shell/portal_session.h"

namespace selvaro::shell {

PortalSessionPolicy::Step PortalSessionPolicy::session_closed(bool was_bound) {
    if (!was_bound || rebinds_unused_ >= MaxRebindsUnused) return Step::FallBack;
    ++rebinds_unused_;
    return Step::BindAgain;
}

}  // namespace selvaro::shell
