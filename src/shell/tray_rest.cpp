#include "shell/tray_rest.h"

#include <algorithm>

#include "shell/platform.h"

namespace selvaro::shell {

TrayRest::TrayRest(Steps steps, Timing timing) : steps_(std::move(steps)), timing_(timing) {}

TrayRest::~TrayRest() = default;

void TrayRest::windows_on_screen(bool any) {
    if (any) {
        before_show();
        return;
    }
    if (resting_ || timer_) return;
    timer_ = steps_.post_delayed(timing_.rest_after, [this] { rest(); });
}

void TrayRest::before_show() {
    timer_.reset();
    if (!resting_) return;
    resting_ = false;
    after_rest_.reset();
    steps_.wake();
}

void TrayRest::rest() {
    resting_ = true;
    after_rest_.reset();
    steps_.rest();
    timer_ = steps_.post_delayed(timing_.settle, [this] { settled(); });
}

void TrayRest::settled() {
    after_rest_ = steps_.footprint();
    // Without a footprint there is nothing to judge growth by: one rest it is.
    timer_ = after_rest_ ? steps_.post_delayed(timing_.look_every, [this] { look(); }) : nullptr;
}

void TrayRest::look() {
    const auto now = steps_.footprint();
    if (!now) {
        timer_.reset();
        return;
    }
    if (*now > *after_rest_ + timing_.regrowth_bytes) {
        rest();
        return;
    }
    after_rest_ = std::min(*after_rest_, *now);
    timer_ = steps_.post_delayed(timing_.look_every, [this] { look(); });
}

}  // namespace selvaro::shell
