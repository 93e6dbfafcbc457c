#pragma once

// The services the application registers with the builder.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "selvaro/accelerator.h"
#include "selvaro/download_name.h"
#include "selvaro/page_command_component.h"
#include "selvaro/shell.h"
#include "selvaro/key_press_tracker.h"
#include "selvaro/single_instance.h"

namespace selvaro::shell {

class RegisteredShortcuts;

// One copy per user session. A later copy hands its working directory and
// command line to the first and ends the build with exit status 0, before the
// platform is even loaded; one whose first copy does not answer says so and
// ends with UnansweredExitStatus.
class SingleInstanceService : public Service {
public:
    using Callback = std::function<void(const ShellHandle&, std::vector<std::string> arguments,
                                        std::string working_directory)>;
    explicit SingleInstanceService(Callback on_second_instance) : callback_(std::move(on_second_instance)) {}

    std::string_view name() const override { return "single-instance"; }
    bool needs_platform() const override { return false; }
    Status initialise(const ShellHandle& shell) override;
    void on_exit() override { guard_.reset(); }

private:
    Callback callback_;
    std::unique_ptr<InstanceGuard> guard_;
};

// System-wide shortcuts, claimed while the application is built.
class GlobalShortcutService : public Service {
public:
    using Handler = std::function<void(const ShellHandle&, const Shortcut&, const ShortcutEvent&)>;
    GlobalShortcutService();
    ~GlobalShortcutService() override;
    // Told which shortcuts the desktop limits, and how; each shortcut is told
    // about at most once per kind of limit in a run.
    using LimitHandler =
        std::function<void(const ShellHandle&, ShortcutLimit::Kind, const std::vector<ShortcutBinding>&)>;

    // Declares a shortcut; the accelerator text is parsed as it is given.
    Status add_shortcut(std::string id, std::string description, std::string_view accelerator);
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    void set_limit_handler(LimitHandler handler) { limit_handler_ = std::move(handler); }

    std::string_view name() const override { return "global-shortcut"; }
    Status initialise(const ShellHandle& shell) override;
    void on_exit() override;

private:
    void on_limit(const std::weak_ptr<Runtime>& runtime, const ShortcutLimit& limit);

    std::vector<ShortcutBinding> shortcuts_;
    Handler handler_;
    LimitHandler limit_handler_;
    std::set<std::pair<ShortcutLimit::Kind, std::size_t>> told_;
    std::unique_ptr<KeyPressTracker> tracker_;
    std::unique_ptr<RegisteredShortcuts> registered_;
};

// Desktop notices under the application's identity. Pages reach it through
// the web notification interface it puts into every page.
class NotificationService : public Service, public PageCommandComponent {
public:
    std::string_view name() const override { return "notification"; }
    Status initialise(const ShellHandle& shell) override;
    std::string_view component() const override { return "notification"; }
    bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) override;

private:
    std::weak_ptr<Runtime> runtime_;
};

// The files pages download: the platform puts each in the user's download
// folder (Platform::watch_downloads); the application hears how each ended.
class DownloadService : public Service {
public:
    using Handler = std::function<void(const ShellHandle&, const DownloadEnd&)>;
    explicit DownloadService(Handler on_end) : on_end_(std::move(on_end)) {}

    std::string_view name() const override { return "download"; }
    Status initialise(const ShellHandle& shell) override;

private:
    Handler on_end_;
};

// Opens addresses with the desktop's default handler. With link interception
// on, a user's click on a link meant for a new window opens it there instead
// (the web view reports the click; shell/links_and_popups.h has the rule).
class OpenerService : public Service, public PageCommandComponent {
public:
    explicit OpenerService(bool intercept_links) : intercept_links_(intercept_links) {}
    std::string_view name() const override { return "opener"; }
    Status initialise(const ShellHandle& shell) override;
    std::string_view component() const override { return "opener"; }
    bool handle(std::string_view command, PageCall& call, std::span<const CommandGrant> grants) override;

private:
    bool intercept_links_;
    std::weak_ptr<Runtime> runtime_;
};

}  // namespace selvaro::shell
