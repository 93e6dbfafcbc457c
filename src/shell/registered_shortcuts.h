#pragma once

// The program's system-wide shortcuts, registered for as long as it runs,
// and the means that registers them. An X11 session grabs them on the X server. A Wayland
// session binds them through the desktop portal; without one, the grabs on
// XWayland are what is left, and they act only while an X11 window has the
// focus. A session the portal closes is replaced by a new one, or, when the
// policy gives up or no new one comes, by those grabs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/portal_session.h"

namespace selvaro::shell {

using ShortcutLimitReporter = std::function<void(const ShortcutLimit&)>;

class RegisteredShortcuts {
public:
    // Registers the shortcuts through `platform`, which outlives the result.
    // Reports what their keys do and, now or later, shortcuts the desktop lets
    // act less than asked (unbound, or only in some programs). Fails when the
    // grabs are what the session gets and they are refused. Loop thread only.
    static Result<std::unique_ptr<RegisteredShortcuts>> start(Platform& platform,
                                                              std::vector<ShortcutBinding> shortcuts,
                                                              KeyReporter report, ShortcutLimitReporter limited);

private:
    RegisteredShortcuts(Platform& platform, std::vector<ShortcutBinding> shortcuts, KeyReporter report,
                  ShortcutLimitReporter limited);

    Status grab(std::optional<ShortcutLimit::Kind> limit);
    Status open_portal_session();
    void on_portal_answer(const PortalSessionReport& report);
    void report_bound(const std::vector<std::string>& triggers);
    void end_soon(PortalSessionReport::Kind end);
    void handle_end(PortalSessionReport::Kind end);
    void replace_with_fallback(const std::string& why);
    ShortcutLimit all_limited(ShortcutLimit::Kind kind) const;

    Platform& platform_;
    std::vector<ShortcutBinding> shortcuts_;
    KeyReporter report_;
    ShortcutLimitReporter limited_;
    PortalSessionPolicy policy_;
    std::unique_ptr<ShortcutGrab> current_;
    bool first_end_ = true;
    std::unique_ptr<LoopTimer> pending_;  // the handling of pending_end_
    PortalSessionReport::Kind pending_end_ = PortalSessionReport::Kind::Failed;
};

}  // namespace selvaro::shell
