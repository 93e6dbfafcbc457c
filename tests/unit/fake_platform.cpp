/*
 * Stands in for the desktop by writing requests into a shared FakeLog and keeping the callbacks it
 * is given there, so that a test can fire them as the user or the system would. FakeRun wires the
 * platform, the instance claim and the user messages into a real Runtime and runs it on the
 * calling thread. The loop works through its queue, calls the idle hook once when the queue is
 * first empty, works through what that queued, and ends. Delayed tasks stay out of that queue:
 * they run only when a test advances the fake clock.
 */
#include "fake_platform.h"

#include <algorithm>

#include "config/config.h"

namespace selvaro::fake {
namespace {

// Keeps the state a real window would after each request, so the runtime's
// decisions show in the trace as they would on screen.
class FakeWindow final : public shell::NativeWindow {
public:
    // A window without a remembered place starts at 0,0 in its configured size, with fractions of
    // a pixel cut off.
    FakeWindow(std::shared_ptr<FakeLog> log, const shell::WindowConfig& config)
        : log_(std::move(log)), label_(config.label) {
        state_ = {.title = label_ + " title", .visible = config.visible, .maximized = config.maximized};
        log_->places[label_] = config.place.value_or(
            shell::Rect{0, 0, static_cast<int>(config.width), static_cast<int>(config.height)});
    }
    // A state set by the test wins over the window's own until the next recorded request takes it
    // over.
    shell::WindowState state() const override {
        auto state = state_;
        if (const auto set = log_->window_states.find(label_); set != log_->window_states.end()) state = set->second;
        return state;
    }
    shell::Status restore() override { return record("restore", [](auto& s) { s.minimized = false; }); }
    shell::Status show() override { return record("show", [](auto& s) { s.visible = true; }); }
    shell::Status bring_to_front() override { return record("bring_to_front", [](auto& s) { s.focused = true; }); }
    // A hidden window cannot keep the focus, so both flags fall together; minimize() drops the
    // focus likewise.
    shell::Status hide() override {
        return record("hide", [](auto& s) { s.visible = s.focused = false; });
    }
    shell::Status minimize() override {
        return record("minimize", [](auto& s) { s.minimized = true, s.focused = false; });
    }
    double zoom_level() const override { return zoom_; }
    // The level is cut to four characters for the trace: 1.25 becomes "1.250000" and is logged as
    // "zoom:1.25".
    void set_zoom_level(double level) override {
        zoom_ = level;
        (void)record(("zoom:" + std::to_string(level).substr(0, 4)).c_str(), [](auto&) {});
    }
    // at() throws for an unknown label, but the constructor enters one and forget() leaves it, so
    // the last place can still be read from the log after the window is gone.
    shell::Rect place() const override { return log_->places.at(label_); }
    // Moving "main" to 10,20 at 800 by 600 is logged as "main:move_to:10,20,800x600".
    shell::Status move_to(const shell::Rect& place) override {
        log_->places[label_] = place;
        return record(("move_to:" + std::to_string(place.x) + "," + std::to_string(place.y) + "," +
                       std::to_string(place.width) + "x" + std::to_string(place.height))
                          .c_str(),
                      [](auto&) {});
    }
    void load(const std::string& address) override { (void)record(("load:" + address).c_str(), [](auto&) {}); }
    void reload() override { (void)record("reload", [](auto&) {}); }
    void rest() override { (void)record("rest", [](auto&) {}); }
    void wake() override { (void)record("wake", [](auto&) {}); }
    void watch_network() override { (void)record("watch_network", [](auto&) {}); }
    void stop_holding_keys() override { (void)record("stop_holding_keys", [](auto&) {}); }
    // Logged the first time only. A window deleted without destroy() leaves no such entry, so the
    // trace tells the two endings apart.
    void destroy() override {
        if (!destroyed_) (void)record("destroy", [](auto&) {});
        destroyed_ = true;
        forget();
    }
    ~FakeWindow() override { forget(); }

private:
    // The pointer is compared because a newer window may have taken the label; an old one going
    // away must not remove its successor's entry.
    void forget() {
        if (const auto found = log_->windows.find(label_); found != log_->windows.end() && found->second == this)
            log_->windows.erase(found);
    }

    // The order matters: state() must read the test's override before it is erased, and the change
    // comes on top. After put_away("main"), show() makes the window visible but leaves it
    // minimized until restore().
    template <typename Change>
    shell::Status record(const char* request, Change change) {
        log_->requests.push_back(label_ + ":" + request);
        state_ = state();
        log_->window_states.erase(label_);
        change(state_);
        return {};
    }
    std::shared_ptr<FakeLog> log_;
    std::string label_;
    shell::WindowState state_;
    double zoom_ = 1.0;
    bool destroyed_ = false;
};

class FakeTray final : public shell::NativeTray {};

// Logs its own end, so a test can see when the shell lets the session go. An ordinary grab returns
// a plain ShortcutGrab and leaves no such entry.
class FakePortalSession final : public shell::ShortcutGrab {
public:
    explicit FakePortalSession(std::shared_ptr<FakeLog> log) : log_(std::move(log)) {}
    ~FakePortalSession() override { log_->requests.push_back("portal:close"); }

private:
    std::shared_ptr<FakeLog> log_;
};

class FakeLoopTimer final : public shell::LoopTimer {
public:
    FakeLoopTimer(std::weak_ptr<FakeTimers> timers, int id) : timers_(std::move(timers)), id_(id) {}
    // Dropping the handle cancels the task. If it already ran, its id is no longer in the list and
    // nothing is removed; the weak pointer covers a handle that outlives the timers.
    ~FakeLoopTimer() override {
        if (const auto timers = timers_.lock()) std::erase_if(timers->pending, [&](auto& p) { return p.id == id_; });
    }

private:
    std::weak_ptr<FakeTimers> timers_;
    int id_;
};

}  // namespace

// Remembers the calling thread as the loop's, which is_loop_thread() compares against, so start()
// and run() belong on the same thread.
shell::Status FakePlatform::start(const shell::AppContext&, shell::FatalHandler) {
    if (log_->fail_start) return shell::fail("no display");
    loop_thread_ = std::this_thread::get_id();
    return {};
}

// Ends on quit() or when nothing is left to do; running dry without a quit gives -1. After quit(),
// tasks still in the queue are not run.
int FakePlatform::run(std::function<void()> on_ready) {
    post(std::move(on_ready));
    bool idle_done = false;
    while (!quit_code_) {
        std::function<void()> task;
        {
            // Held only while a task is taken out. Running the task under the lock would deadlock
            // as soon as it called post().
            std::lock_guard lock(queue_mutex_);
            if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (task) {
            task();
        } else if (!idle_done && when_idle_) {
            // Set before the hook runs, so that the hook is called once even though the queue runs
            // empty again afterwards.
            idle_done = true;
            when_idle_();
        } else {
            break;
        }
    }
    log_->requests.push_back(LoopEnded);
    return quit_code_.value_or(-1);
}

// Only notes the code: the current task runs to its end, and the loop stops before taking the
// next.
void FakePlatform::quit(int code) {
    log_->requests.push_back("quit:" + std::to_string(code));
    quit_code_ = code;
}

void FakePlatform::post(std::function<void()> task) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
    ++log_->queued;
}

// The due time is absolute: a delay of 300 ms asked for at 200 ms is due at 500 ms. The caller
// must keep the returned timer, since its destructor cancels the task.
std::unique_ptr<shell::LoopTimer> FakePlatform::post_delayed(std::chrono::milliseconds delay,
                                                             std::function<void()> task) {
    auto& timers = *log_->timers;
    const int id = timers.next_id++;
    timers.pending.push_back({id, timers.now + delay, std::move(task)});
    return std::make_unique<FakeLoopTimer>(log_->timers, id);
}

// With tasks due at 100 and 300, advance(250) runs the first with the clock at 100, leaves the
// second and stops at 250. The earliest is looked up afresh each round, so a 50 ms timer started
// by the first task runs at 150 in the same call.
void FakeTimers::advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    while (true) {
        const auto next = std::ranges::min_element(pending, {}, &Pending::due);
        if (next == pending.end() || next->due > until) break;
        now = next->due;
        // Out of the list before it runs: the task may cancel or start timers.
        auto task = std::move(next->task);
        pending.erase(next);
        task();
    }
    now = until;
}

shell::Result<std::unique_ptr<shell::NativeWindow>> FakePlatform::create_window(const shell::WindowConfig& config,
                                                                                shell::NativeWindowEvents events,
                                                                                shell::NativeWindow* opener) {
    std::string request = "create:" + config.label;
    if (opener) {
        // The opener comes as a pointer, so its label is looked up among the living windows; "?"
        // in the trace means it is not one of them.
        const auto found = std::ranges::find_if(log_->windows, [&](const auto& entry) { return entry.second == opener; });
        request += " of " + (found == log_->windows.end() ? std::string("?") : found->first);
    }
    log_->requests.push_back(request);
    log_->created.push_back(config);
    auto window = std::make_unique<FakeWindow>(log_, config);
    log_->windows[config.label] = window.get();
    // As on Windows, where a window reports its first place while it is made.
    if (log_->moves_while_made && events.other) events.other(shell::WindowEventKind::Moved);
    // Stored last because the early move above still needs the handlers, which are moved from
    // here.
    log_->window_events[config.label] = std::move(events);
    return window;
}

shell::Result<std::unique_ptr<shell::NativeTray>> FakePlatform::create_tray(const shell::TrayIconSpec& spec,
                                                                          shell::NativeTrayEvents events) {
    // A refusal comes before anything is logged, so a failed tray leaves no "tray" request. The
    // shortcut functions below refuse in the same way.
    if (log_->fail_tray) return shell::fail("no session bus");
    log_->requests.push_back("tray");
    log_->tray = spec;
    log_->tray_events = std::move(events);
    return std::make_unique<FakeTray>();
}

shell::Status FakePlatform::send_notice(const shell::Identity&, const shell::Notice& notice) {
    log_->requests.push_back("notice");
    log_->notices.push_back(notice);
    return {};
}

shell::Status FakePlatform::open_url(const std::string& url) {
    log_->requests.push_back("open:" + url);
    log_->opened_urls.push_back(url);
    return {};
}

shell::Result<std::unique_ptr<shell::ShortcutGrab>> FakePlatform::grab_shortcuts(
    const std::vector<shell::ShortcutBinding>& shortcuts, shell::KeyReporter report) {
    if (log_->refuse_shortcuts) return shell::fail(*log_->refuse_shortcuts);
    log_->requests.push_back("grab:" + std::to_string(shortcuts.size()));
    log_->grabbed = shortcuts;
    log_->key_report = std::move(report);
    return std::make_unique<shell::ShortcutGrab>();
}

// Returns the session without calling `answered`; the test plays the portal's reply later through
// portal_answer.
shell::Result<std::unique_ptr<shell::ShortcutGrab>> FakePlatform::open_portal_session(
    const std::vector<shell::ShortcutBinding>& shortcuts, shell::KeyReporter report,
    shell::PortalSessionReporter answered) {
    if (log_->portal_absent) return shell::fail(*log_->portal_absent);
    log_->requests.push_back("portal:" + std::to_string(shortcuts.size()));
    log_->grabbed = shortcuts;
    log_->key_report = std::move(report);
    log_->portal_answer = std::move(answered);
    return std::make_unique<FakePortalSession>(log_);
}

void FakeRun::run(shell::Builder builder, std::function<void(const shell::ShellHandle&)> when_idle,
                  shell::AppContext context) {
    // The platform is made inside run(), after the runtime exists.
    auto holder = std::make_shared<std::weak_ptr<shell::Runtime>>();
    // The idle hook needs the runtime, which does not exist yet, so it gets a holder filled in
    // further down. The holder is weak, since a strong pointer would let the runtime and its
    // platform keep each other alive.
    auto factory = [log = log, holder, when_idle]() -> shell::Result<std::unique_ptr<shell::Platform>> {
        return std::make_unique<FakePlatform>(log, [holder, when_idle] {
            if (auto runtime = holder->lock(); runtime && when_idle) when_idle(runtime->handle());
        });
    };
    auto claim = [log = log](std::string_view, shell::HandoverReceiver receiver) {
        log->requests.push_back("claim");
        log->handover_receiver = std::move(receiver);
        return shell::InstanceClaim{log->instance_role, nullptr};
    };
    auto show_user_message = [log = log](const shell::AppConfig&, shell::UserMessageKind kind, std::string_view text) {
        log->user_messages.emplace_back(kind, std::string(text));
    };
    runtime = std::make_shared<shell::Runtime>(std::move(builder), std::move(context),
                                               shell::SystemInterfaces{factory, claim, show_user_message});
    *holder = runtime;
    // Blocks until the fake loop ends; the runtime stays in the member, so a test can still look
    // at it.
    result = runtime->run();
}

// Notes the length of the log at the idle hook and cuts from there to LoopEnded, which leaves out
// the tear-down. With 3 requests logged by then, the result starts at index 3. If the hook never
// runs, as when start() fails, the cut starts at 0.
std::vector<std::string> FakeRun::requests_after_start(shell::Builder builder,
                                                       std::function<void(const shell::ShellHandle&)> steps) {
    std::size_t settled = 0;
    run(std::move(builder), [&](const shell::ShellHandle& shell) {
        settled = log->requests.size();
        steps(shell);
    });
    const auto& all = log->requests;
    const auto end = std::find(all.begin() + static_cast<long>(settled), all.end(), LoopEnded);
    return {all.begin() + static_cast<long>(settled), end};
}

shell::AppContext FakeRun::default_context() { return config::make_app_context(); }

}  // namespace selvaro::fake
