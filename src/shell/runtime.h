#pragma once

// The running application: the window table, the handlers, the services and
// the platform underneath. Shared by every ShellHandle; lives until the
// process ends.

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/core_commands.h"
#include "shell/page_router.h"
#include "shell/page_scripts.h"
#include "shell/platform.h"
#include "selvaro/shell.h"
#include "selvaro/single_instance.h"
#include "shell/tray_rest.h"
#include "selvaro/user_message.h"
#include "shell/remembered_places.h"
#include "shell/window_controller.h"

namespace selvaro::shell {

// What the runtime takes from the operating system: the platform, loaded on
// first use, and the single-instance claim, made before it.
struct SystemInterfaces {
    PlatformFactory load_platform;
    std::function<InstanceClaim(std::string_view identifier, HandoverReceiver receiver)> claim_instance;
    // A message for the user outside any window of the program's.
    std::function<void(const AppConfig& config, UserMessageKind kind, std::string_view text)> show_user_message;
};

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    Runtime(Builder builder, AppContext context, SystemInterfaces system);

    // Builds the application and runs the event loop; see Builder::run.
    Result<int> run();

    const AppContext& context() const { return context_; }
    ShellHandle handle() { return ShellHandle(shared_from_this()); }

    // The platform, started on first use. Services that need no platform (the
    // single-instance guard) run before it is loaded.
    Result<Platform*> platform();
    InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver) {
        return system_.claim_instance(identifier, std::move(receiver));
    }
    void show_user_message(UserMessageKind kind, std::string_view text) {
        system_.show_user_message(context_.config, kind, text);
    }

    // Queues `task` to the event loop from any thread; tasks queued before the
    // loop exists run, in order, once it does.
    void post(std::function<void()> task);
    // A service ends the build early and orderly, e.g. a second copy that handed over.
    void end_build(int code) { early_exit_ = code; }

    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    std::optional<WindowState> window_state(std::string_view label) const;
    Result<Window> create_window(const WindowConfig& config);
    // From now on a user's click on a link for a new browsing context opens
    // it with the desktop's default handler (shell/links_and_popups.h).
    void open_links_outside() { links_open_outside_ = true; }
    Status window_request(const std::string& label, WindowRequest request);
    Status close_window(const std::string& label);
    // Runs `handle` and tells whether, while it ran, a window was asked to
    // take the keyboard focus (created with it, or brought to front); on the
    // event-loop thread.
    bool gives_focus(const std::function<void()>& handle);

    Result<TrayIcon> create_tray_icon(TrayIconSpec spec);
    Status show_notice(const Notice& notice);

    // Page commands: the program's own handler, and the shell component by name.
    bool handle_own_command(PageCall& call) { return page_command_handler_ && page_command_handler_(call); }
    PageCommandComponent* find_component(std::string_view name);

    // A service's script for every page; collected while the services start.
    void add_page_script(PageScript script) { page_scripts_.push_back(script); }
    Status open_url(const std::string& url);

    void exit(int code);

    // Calls one of the program's handlers. An exception leaving it is a fatal
    // error: the loop stops after the current event and the run reports it.
    template <typename Handler>
    void call_handler(Handler&& handler) noexcept {
        try {
            handler();
        } catch (const std::exception& error) {
            fail_run(Error{std::string("a handler failed: ") + error.what()});
        } catch (...) {
            fail_run(Error{"a handler failed"});
        }
    }

private:
    // A fatal error on the loop: stop it after the current event.
    void fail_run(Error error);
    PageBridge page_bridge();
    void on_ready();
    void close_requested(const std::string& label, bool inside_native_event);
    std::shared_ptr<NativeWindow> find_window(std::string_view label) const;
    // The controller of a window in the table; loop thread only.
    WindowController* find_controller(std::string_view label) const;
    // Creates a window; with an opener, a pop-up of that window.
    Result<std::shared_ptr<NativeWindow>> make_window(const WindowConfig& config, const std::string* opener);
    NavigationAnswer navigation_requested(const std::string& label, const NavigationRequest& request);
    // A pop-up of the window `opener`, for the engine to load `address` into.
    NativeWindow* open_popup(const std::string& opener, const std::string& address);
    void popup_ready(const std::string& label, const PopupFeatures& features);
    bool zoom(const std::string& label, ZoomStep step);
    void dispatch_window_event(const std::string& label, WindowEventKind kind, bool* cancel);
    // Tells the tray rest whether any window is on screen now.
    void windows_came_or_went();
    bool any_window_on_screen() const;

    std::vector<std::unique_ptr<Service>> services_;
    PageCommandHandler page_command_handler_;
    std::vector<WindowEventHandler> window_event_handlers_;
    SetupStep setup_;
    AppContext context_;
    SystemInterfaces system_;
    AppCommands app_commands_{*this};
    WindowCommands window_commands_{*this};

    std::mutex platform_mutex_;  // guards platform_ against posts from other threads and early_tasks_
    std::unique_ptr<Platform> platform_;
    std::vector<std::function<void()>> early_tasks_;
    std::optional<int> early_exit_;
    mutable std::mutex windows_mutex_;  // lookups may come from any thread
    std::map<std::string, std::shared_ptr<NativeWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<WindowController>, std::less<>> controllers_;  // loop thread only
    std::unique_ptr<RememberedPlaces> places_;  // with the platform; loop thread only
    std::vector<std::unique_ptr<NativeTray>> trays_;
    std::unique_ptr<TrayRest> tray_rest_;  // once the platform runs; loop thread only
    std::vector<PageScript> page_scripts_;
    std::optional<Error> run_error_;
    std::thread::id loop_thread_;
    bool focus_asked_ = false;  // a window was asked for the keyboard focus; see gives_focus
    bool links_open_outside_ = false;
    std::map<std::string, std::string, std::less<>> popup_openers_;  // pop-up label to its opener's; loop thread only
    unsigned popups_opened_ = 0;
};

// The runtime behind a handle, for the shell's services; the application only
// ever uses the handle's own requests.
inline const std::shared_ptr<Runtime>& runtime_of(const ShellHandle& shell) { return shell.runtime_; }

}  // namespace selvaro::shell
