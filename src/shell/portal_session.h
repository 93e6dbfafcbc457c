#pragma once

// When the desktop ends the session its global shortcuts were bound in (the
// desktop portal's Session "Closed"): bind them again in a new session, or
// give up on the portal and fall back to what a desktop without one gets.

namespace selvaro::shell {

class PortalSessionPolicy {
public:
    enum class Step {
        BindAgain,  // a new session, the same shortcuts
        FallBack,   // the grabs a session without the portal gets, and a notice
    };

    // Binding again is worth it while the desktop had bound the shortcuts in
    // the session it closed. Without a shortcut used in between, a desktop
    // that keeps closing the new sessions is given up on after a few.
    Step session_closed(bool was_bound);
    // A shortcut was pressed through the portal: its sessions work.
    void shortcut_used() { rebinds_unused_ = 0; }

private:
    int rebinds_unused_ = 0;
};

inline constexpr int MaxRebindsUnused = 3;

}  // namespace selvaro::shell
