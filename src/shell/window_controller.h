#pragma once

// What one window does over time, decided once for every platform. The
// native window reports what happens to it, raw; its controller decides:
// - the page's recovery (shell/page_recovery.h) and the timed retries it asks for;
// - from the first failed load on, watching the network;
// - which visibility reports are news;
// - the zoom steps of the page;
// - holding what is typed into a window that opens with the focus until its
//   page can take it (shell/input_hold.h), and when the hold is over.
// The native window carries out what it is told. A controller is made before
// its native window and told of it once that is made (reports that come
// before are of no page yet); it goes with the window.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/input_hold.h"
#include "shell/page_recovery.h"
#include "shell/platform.h"

namespace selvaro::shell {

class WindowController {
public:
    struct Steps {
        PostDelayed post_delayed;                           // the event loop's timers
        std::function<InputHold::Clock::time_point()> now;  // the clock they run on
    };

    WindowController(Steps steps, const WindowConfig& config, const OwnOrigin& own_origin);

    // Whether the window holds what is typed from its creation on: it opens
    // on screen with the focus, and its page cannot take keys yet.
    bool holds_keys() const { return keys_.has_value(); }
    void attach(NativeWindow& window);

    // The page's reports, as NativeWindowEvents names them.
    void content_process_lost();
    void load_failed(LoadFailure failure, const std::string& address);
    void load_committed(const std::string& address);
    void network_back();
    // True when the window's visibility changed with this report: the runtime
    // then looks whether any window is still on screen.
    bool visibility_changed(bool visible);
    // The page zoomed by one step; its new level, none before the window is there.
    std::optional<double> zoom(ZoomStep step);

    // What is typed while the window holds it (see KeyHoldReports).
    bool key_typed(const InputHold::Key& key, InputHold::Delivery delivery);
    void typing_ready();
    void page_loaded();
    void key_answered();

private:
    void recover(const std::function<RecoveryStep(PageRecovery&)>& report);
    // After a step of the hold: waits for its next deadline, or ends it.
    void after_hold_step();

    Steps steps_;
    NativeWindow* window_ = nullptr;
    PageRecovery recovery_;
    std::unique_ptr<LoopTimer> retry_;
    bool network_watched_ = false;
    bool visible_;  // what the runtime last heard: on screen and not minimised
    std::optional<InputHold> keys_;  // kept until the window goes: it may be delivering
    std::unique_ptr<LoopTimer> hold_deadline_;
    bool hold_over_ = false;  // the window was told the hold is over
};

}  // namespace selvaro::shell
