#pragma once

// When the program, put away in the tray, gives memory back and when it takes
// up again what it let go. The program waits in the tray for hours between
// uses; what it holds there only for the windows on screen (spelling
// dictionaries, decoded caches, a suspended page's process) goes once every
// window has been off screen for a little while, so that hiding and showing in
// quick succession costs nothing. While it rests it looks at its footprint now
// and then, and rests again as long as memory grows back. Before any window
// is shown again it wakes, so that the window's first frame is the page as it
// was. The same rules on every platform; the runtime carries them out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "shell/loop_timer.h"

namespace selvaro::shell {

class TrayRest {
public:
    struct Timing {
        // From the last window going off screen to the rest.
        std::chrono::milliseconds rest_after{5000};
        // From a rest to the footprint it is judged against: the engine's
        // processes give memory back over a few seconds.
        std::chrono::milliseconds settle{10000};
        // Between looks at the footprint while resting.
        std::chrono::milliseconds look_every{60000};
        // Growth over the footprint after the last rest that calls for another.
        std::uint64_t regrowth_bytes = 8u << 20;
    };

    struct Steps {
        PostDelayed post_delayed;                                  // the event loop's timers
        std::function<void()> rest;                                // give back (again)
        std::function<void()> wake;                                // take up again
        std::function<std::optional<std::uint64_t>()> footprint;  // the whole program's, when the platform knows it
    };

    TrayRest(Steps steps, Timing timing);
    explicit TrayRest(Steps steps) : TrayRest(std::move(steps), Timing{}) {}
    ~TrayRest();

    // Whether any window is on screen now (a minimised one counts: the desktop
    // may bring it back without asking the program).
    void windows_on_screen(bool any);
    // A window is about to be shown: wakes first when resting.
    void before_show();
    bool resting() const { return resting_; }

private:
    void rest();
    void settled();
    void look();

    Steps steps_;
    Timing timing_;
    bool resting_ = false;
    std::optional<std::uint64_t> after_rest_;  // the lowest footprint seen since the last rest
    std::unique_ptr<LoopTimer> timer_;
};

}  // namespace selvaro::shell
