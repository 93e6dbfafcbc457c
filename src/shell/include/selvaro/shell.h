#pragma once

// The shell interface the application is written against. Nothing here names
// a platform: the backend behind it is chosen by the build.
//
// Threads: handlers run on the event-loop thread. Window requests made there
// take effect before the call returns; made on any other thread they are
// queued to the event loop and carried out in the order they were made.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "selvaro/context.h"
#include "selvaro/result.h"

namespace selvaro::shell {

class Runtime;
class ShellHandle;

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Focused,
    Moved,
    Resized,
    ScaleFactorChanged,
    ThemeChanged,
    FileDrop,
};

// One event of one window. A close request carries the cancel-close capability.
class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind, bool* close_cancelled = nullptr)
        : kind_(kind), close_cancelled_(close_cancelled) {}

    WindowEventKind kind() const { return kind_; }
    bool is_close_request() const { return kind_ == WindowEventKind::CloseRequested; }
    // Keeps the window after the handlers have run; only meaningful on a close request.
    void cancel_close() const {
        if (close_cancelled_) *close_cancelled_ = true;
    }

private:
    WindowEventKind kind_;
    bool* close_cancelled_;
};

// A cheap reference to a window of the running program, by label. Its
// requests fail for a window that is gone. Made on the event loop's thread,
// a request is done when it returns and says how it went; from another
// thread it is queued, and a failure once it runs is logged.
class Window {
public:
    Window(std::shared_ptr<Runtime> runtime, std::string label);

    const std::string& label() const { return label_; }
    ShellHandle shell() const;

    Status restore() const;         // out of the minimised state; otherwise nothing
    Status show() const;            // a hidden window is shown again, with its taskbar entry
    Status bring_to_front() const;  // only when visible, not minimised and not already in front
    Status hide() const;            // off screen and taskbar; window, web view and page stay alive
    // Out of the minimised state, on screen and in front with the keyboard
    // focus, whatever state the window was in: restore, show, bring to front.
    Status present() const;
    Status close() const;           // always queued; passes the window-event handlers like any close

private:
    std::shared_ptr<Runtime> runtime_;
    std::string label_;
};

struct Notice {
    std::string title;
    std::string body;
    // A folder shown when the user clicks the notice, where the desktop lets notices be clicked.
    std::string folder_to_open;
};

// The desktop notification service as the application sees it.
class Notifications {
public:
    explicit Notifications(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
    Notice request() const { return {}; }
    // Hands the notice to the desktop and returns before it is on screen.
    Status show(const Notice& notice) const;

private:
    std::shared_ptr<Runtime> runtime_;
};

// ---- tray -------------------------------------------------------------------

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;

    static Result<MenuItem> text_item(std::string id, std::string text, bool enabled,
                                      std::optional<std::string> accelerator);
};

struct Menu {
    std::vector<MenuItem> items;
    static Menu with_items(std::vector<MenuItem> items);
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayPointerEvent {
    enum class Kind { Click, DoubleClick, Move };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    int x = 0;
    int y = 0;
};

struct MenuEvent {
    std::string id;
};

class TrayIcon {
public:
    TrayIcon(std::shared_ptr<Runtime> runtime, std::string id)
        : runtime_(std::move(runtime)), id_(std::move(id)) {}
    const std::string& id() const { return id_; }
    ShellHandle shell() const;

private:
    std::shared_ptr<Runtime> runtime_;
    std::string id_;
};

struct TrayIconSpec {
    std::string tooltip;
    Icon icon;
    Menu menu;
    bool menu_on_left_click = true;
    std::function<void(const ShellHandle&, const MenuEvent&)> on_menu_event;
    std::function<void(const TrayIcon&, const TrayPointerEvent&)> on_pointer_event;
};

// ---- the running application --------------------------------------------------

// Handle of the running application, given to every handler; cheap to copy.
class ShellHandle {
public:
    explicit ShellHandle(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

    std::optional<Window> get_window(std::string_view label) const;
    Result<Window> create_window(const WindowConfig& config) const;
    Result<TrayIcon> create_tray_icon(TrayIconSpec spec) const;
    Notifications notifications() const { return Notifications(runtime_); }

    const AppContext& context() const;
    const Icon& default_window_icon() const { return context().default_window_icon; }

    // Asks the event loop to end the program with this exit code.
    void exit(int code) const;

private:
    // The shell's own services reach the runtime behind the handle; see runtime.h.
    friend const std::shared_ptr<Runtime>& runtime_of(const ShellHandle& shell);
    std::shared_ptr<Runtime> runtime_;
};

// ---- services and the builder ---------------------------------------------------

// A service registered with the builder; initialised in registration order
// while the application is built, before the event loop runs.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // False for a service that must run before the platform is loaded.
    virtual bool needs_platform() const { return true; }
    virtual Status initialise(const ShellHandle& shell) = 0;
    // The event loop is ending; release what the service holds outside the process.
    virtual void on_exit() {}
};

using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;
using SetupStep = std::function<Status(const ShellHandle&)>;

class PageCall;
using PageCommandHandler = std::function<bool(PageCall&)>;

class Builder {
public:
    Builder& add_service(std::unique_ptr<Service> service);
    Builder& set_page_command_handler(PageCommandHandler handler);
    Builder& add_window_event_handler(WindowEventHandler handler);
    Builder& set_setup(SetupStep step);

    // Builds the application on the platform and runs its event loop on the
    // calling thread. Returns the exit code of an orderly end, or the error that
    // stopped the build.
    Result<int> run(AppContext context) &&;

private:
    friend class Runtime;
    std::vector<std::unique_ptr<Service>> services_;
    PageCommandHandler page_command_handler_;
    std::vector<WindowEventHandler> window_event_handlers_;
    SetupStep setup_;
};

}  // namespace selvaro::shell
