/*
 * Registers the shortcuts in one of two ways and keeps them registered when a portal session ends.
 * start() makes the first attempt; what the portal answers arrives later in on_portal_answer(),
 * which either reports limits or passes the end of a session through end_soon() to handle_end().
 * That method opens another session or falls back to grabs. current_ owns whichever registration
 * is in force, and it is emptied before a replacement is asked for.
 */
#include "shell/registered_shortcuts.h"

#include <chrono>
#include <utility>

#include "selvaro/console.h"

namespace selvaro::shell {

using Answer = PortalSessionReport::Kind;

Result<std::unique_ptr<RegisteredShortcuts>> RegisteredShortcuts::start(Platform& platform,
                                                                     std::vector<ShortcutBinding> shortcuts,
                                                                     KeyReporter report,
                                                                     ShortcutLimitReporter limited) {
    std::unique_ptr<RegisteredShortcuts> registered(
        new RegisteredShortcuts(platform, std::move(shortcuts), std::move(report), std::move(limited)));
    if (!platform.is_wayland_session()) {
        SELVARO_TRY(registered->grab(std::nullopt));
        return registered;
    }
    log_line("Wayland session");
    // Only a session that cannot be opened at all is seen here. A refusal by the user comes later,
    // as a portal answer, and does not lead to grabs.
    if (auto opened = registered->open_portal_session(); !opened) {
        log_line(opened.error().message + "; grabbing the global shortcuts on the X server instead");
        SELVARO_TRY(registered->grab(ShortcutLimit::Kind::OnlyInX11Programs));
    }
    return registered;
}

RegisteredShortcuts::RegisteredShortcuts(Platform& platform, std::vector<ShortcutBinding> shortcuts, KeyReporter report,
                             ShortcutLimitReporter limited)
    : platform_(platform),
      shortcuts_(std::move(shortcuts)),
      report_(std::move(report)),
      limited_(std::move(limited)) {}

// The grabs on the display server; once they hold, every shortcut is reported
// limited as `limit`, when given.
Status RegisteredShortcuts::grab(std::optional<ShortcutLimit::Kind> limit) {
    // A refused grab returns before the limit is reported, so the caller decides what to report
    // instead.
    current_ = SELVARO_TRY(platform_.grab_shortcuts(shortcuts_, report_));
    if (limit) limited_(all_limited(*limit));
    return {};
}

Status RegisteredShortcuts::open_portal_session() {
    current_ = SELVARO_TRY(platform_.open_portal_session(
        shortcuts_,
        [this](std::size_t index, KeyReport key) {
            // The policy is told before the report runs, because policy_ may be gone afterwards.
            // Releases do not count as use.
            if (key == KeyReport::Down) policy_.shortcut_used();
            // Copied: the report may end the program, and with it this object.
            const KeyReporter report = report_;
            return report(index, key);
        },
        [this](const PortalSessionReport& answer) { on_portal_answer(answer); }));
    log_line("binding the global shortcuts through the desktop portal");
    return {};
}

void RegisteredShortcuts::on_portal_answer(const PortalSessionReport& answer) {
    switch (answer.kind) {
        case Answer::Bound:
            return report_bound(answer.triggers);
        case Answer::Declined:
            log_line("the global shortcuts were not bound: the desktop portal answered that the user declined them");
            return limited_(all_limited(ShortcutLimit::Kind::NotBound));
        case Answer::Failed:
            // Logged here because end_soon() keeps only the kind, not the reason.
            log_line(answer.reason);
            return end_soon(answer.kind);
        case Answer::ClosedUnbound:
        case Answer::ClosedBound:
            return end_soon(answer.kind);
    }
}

// The shortcuts as the portal now binds them: one without a trigger has no keys.
void RegisteredShortcuts::report_bound(const std::vector<std::string>& triggers) {
    ShortcutLimit unbound{.kind = ShortcutLimit::Kind::NotBound};
    std::string bound_ids;
    for (std::size_t index = 0; index < shortcuts_.size(); ++index) {
        // Triggers match shortcuts by position and may be fewer. With three shortcuts and the
        // triggers "F9" and "", index 0 is bound and 1 and 2 are reported as unbound.
        if (index < triggers.size() && !triggers[index].empty())
            bound_ids += " " + shortcuts_[index].id + "=" + triggers[index];
        else
            unbound.indices.push_back(index);
    }
    log_line("the desktop portal binds the global shortcuts:" + (bound_ids.empty() ? " none" : bound_ids));
    if (!unbound.indices.empty()) limited_(unbound);
}

// Reported from inside the session's own callbacks: the session is replaced
// from the loop once they have returned.
void RegisteredShortcuts::end_soon(PortalSessionReport::Kind end) {
    // A second end before the timer fires replaces the kind but queues no second handling.
    pending_end_ = end;
    if (!pending_)
        pending_ = platform_.post_delayed(std::chrono::milliseconds(0), [this] {
            // Emptied first, so an end reported while handle_end() opens the next session can
            // queue a handling of its own.
            pending_.reset();
            handle_end(pending_end_);
        });
}

void RegisteredShortcuts::handle_end(PortalSessionReport::Kind end) {
    // Used up by whichever end comes first, a close included: a failure that follows a close
    // counts as a later session's and leads to the fallback.
    const bool first = std::exchange(first_end_, false);
    if (end == Answer::Failed) {
        // The first session's failure is the desktop's answer to the start:
        // the shortcuts are unbound. A later one means the portal gives no
        // new session.
        if (first) return limited_(all_limited(ShortcutLimit::Kind::NotBound));
        return replace_with_fallback("the desktop portal gave no new session");
    }
    if (policy_.session_closed(end == Answer::ClosedBound) == PortalSessionPolicy::Step::FallBack)
        return replace_with_fallback(end == Answer::ClosedBound
                                         ? "the desktop portal keeps closing the global-shortcuts session"
                                         : "the desktop portal closed the global-shortcuts session before "
                                           "binding them");
    log_line("the desktop portal closed the global-shortcuts session; binding them again");
    // The closed session is let go before the new one is asked for; if that fails, the fallback
    // starts with nothing registered.
    current_.reset();
    if (auto opened = open_portal_session(); !opened) replace_with_fallback(opened.error().message);
}

void RegisteredShortcuts::replace_with_fallback(const std::string& why) {
    log_line(why + "; grabbing the global shortcuts on the X server instead");
    current_.reset();
    // The last resort. If the grabs are refused too, the object lives on with nothing registered,
    // and the earlier limit is not reported, only NotBound for every shortcut.
    if (auto grabbed = grab(ShortcutLimit::Kind::PortalSessionLost); !grabbed) {
        log_line("the global shortcuts could not be grabbed either: " + grabbed.error().message);
        limited_(all_limited(ShortcutLimit::Kind::NotBound));
    }
}

ShortcutLimit RegisteredShortcuts::all_limited(ShortcutLimit::Kind kind) const {
    ShortcutLimit limit{.kind = kind};
    for (std::size_t index = 0; index < shortcuts_.size(); ++index) limit.indices.push_back(index);
    return limit;
}

}  // namespace selvaro::shell
