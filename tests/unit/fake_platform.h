#pragma once

// A platform that records every request in order, for testing the handlers
// and the runtime without a display.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform.h"
#include "shell/runtime.h"

namespace selvaro::fake {

// Recorded when the event loop has run dry or quit, before the tear-down.
inline constexpr const char* LoopEnded = "loop ended";

// Tasks waiting on the fake loop's clock, which moves only when a test says so.
struct FakeTimers {
    struct Pending {
        int id;
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::chrono::milliseconds now{0};
    std::vector<Pending> pending;
    int next_id = 1;

    // Moves the clock on, running every task that comes due on the way, in order of time.
    void advance(std::chrono::milliseconds by);
    bool any_pending() const { return !pending.empty(); }
};

struct FakeLog {
    std::vector<std::string> requests;  // "main:restore", "create:quick", "create:popup-1 of main", "notice", ...
    std::atomic<std::size_t> queued = 0;  // tasks queued to the loop so far, from any thread
    std::vector<shell::Notice> notices;
    std::vector<std::pair<shell::UserMessageKind, std::string>> user_messages;  // shown outside any window
    std::vector<shell::WindowConfig> created;
    std::optional<shell::TrayIconSpec> tray;
    shell::NativeTrayEvents tray_events;
    std::map<std::string, shell::NativeWindowEvents> window_events;
    std::map<std::string, shell::NativeWindow*> windows;  // as created, while they live
    // A state a test gives a window, as if the user had changed it; the window's next request replaces it.
    std::map<std::string, shell::WindowState> window_states;
    // As after the user minimised the window and then closed it to the tray.
    void put_away(const std::string& label) { window_states[label] = {.visible = false, .minimized = true}; }
    bool tray_host_present = true;
    shell::Screen screen;                    // no monitors: nothing is placed
    std::filesystem::path state_directory;  // none: nothing is remembered
    // Where each window is; set by the shell as it places them, and by a test as the user moves them.
    std::map<std::string, shell::Rect> places;
    shell::PageBridge bridge;
    shell::OwnOrigin own_origin{.scheme = "selvaro", .host = "localhost"};  // the platform's, as it reports it
    std::vector<std::string> opened_urls;
    std::vector<shell::ShortcutBinding> grabbed;  // by the last grab or portal session
    shell::KeyReporter key_report;                // of the last grab or portal session
    shell::DownloadReporter download_report;
    std::optional<std::string> refuse_shortcuts;  // the platform's error when set
    // A Wayland session, whose desktop portal is on the bus unless `portal_absent` says why not.
    bool wayland_session = false;
    std::optional<std::string> portal_absent;
    shell::PortalSessionReporter portal_answer;  // the last portal session's
    shell::InstanceClaim::Role instance_role = shell::InstanceClaim::Role::First;
    shell::HandoverReceiver handover_receiver;  // what the first copy listens with
    bool fail_tray = false;
    bool fail_start = false;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::optional<std::uint64_t> footprint;  // none: the platform cannot tell
    bool moves_while_made = false;            // a window reports a move before create_window returns
};

class FakePlatform final : public shell::Platform {
public:
    explicit FakePlatform(std::shared_ptr<FakeLog> log, std::function<void()> when_idle)
        : log_(std::move(log)), when_idle_(std::move(when_idle)) {}

    shell::Status start(const shell::AppContext&, shell::FatalHandler) override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void post(std::function<void()> task) override;
    std::unique_ptr<shell::LoopTimer> post_delayed(std::chrono::milliseconds delay,
                                                   std::function<void()> task) override;
    bool is_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point{} + log_->timers->now;
    }
    shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowConfig& config,
                                                                      shell::NativeWindowEvents events,
                                                                      shell::NativeWindow* opener) override;
    shell::Result<std::unique_ptr<shell::NativeTray>> create_tray(const shell::TrayIconSpec& spec,
                                                                  shell::NativeTrayEvents events) override;
    shell::Status send_notice(const shell::Identity& sender, const shell::Notice& notice) override;
    void set_page_bridge(shell::PageBridge bridge) override { log_->bridge = std::move(bridge); }
    bool tray_host_present() const override { return log_->tray_host_present; }
    shell::OwnOrigin own_origin() const override { return log_->own_origin; }
    shell::Status open_url(const std::string& url) override;
    void rest() override { log_->requests.push_back("rest"); }
    void wake() override { log_->requests.push_back("wake"); }
    std::optional<std::uint64_t> footprint() const override { return log_->footprint; }
    shell::Screen screen() const override { return log_->screen; }
    std::filesystem::path state_directory() const override { return log_->state_directory; }
    void watch_downloads(shell::DownloadReporter report) override { log_->download_report = std::move(report); }
    bool is_wayland_session() const override { return log_->wayland_session; }
    shell::Result<std::unique_ptr<shell::ShortcutGrab>> grab_shortcuts(
        const std::vector<shell::ShortcutBinding>& shortcuts, shell::KeyReporter report) override;
    shell::Result<std::unique_ptr<shell::ShortcutGrab>> open_portal_session(
        const std::vector<shell::ShortcutBinding>& shortcuts, shell::KeyReporter report,
        shell::PortalSessionReporter answered) override;

private:
    std::shared_ptr<FakeLog> log_;
    std::function<void()> when_idle_;
    std::thread::id loop_thread_;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> quit_code_;
};

// Runs a builder on the fake platform. `when_idle` runs once on the loop after
// start-up has settled; the loop then drains its queue and ends.
struct FakeRun {
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    shell::Result<int> result = 0;
    std::shared_ptr<shell::Runtime> runtime;

    void run(shell::Builder builder, std::function<void(const shell::ShellHandle&)> when_idle = {},
             shell::AppContext context = default_context());

    // Runs `steps` once start-up has settled and returns the requests made from
    // then until the loop ended, queued ones included.
    std::vector<std::string> requests_after_start(shell::Builder builder,
                                                  std::function<void(const shell::ShellHandle&)> steps);

    static shell::AppContext default_context();
};

}  // namespace selvaro::fake
