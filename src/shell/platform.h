#pragma once

// The seam between the portable shell and a platform backend. A backend
// implements these interfaces, one file per component; the portable runtime
// (runtime.cpp) owns the window table, the handlers and the services and talks
// to the platform only through them. The application never sees this header.

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "selvaro/accelerator.h"
#include "selvaro/download_name.h"
#include "selvaro/key_press_tracker.h"
#include "shell/input_hold.h"
#include "shell/links_and_popups.h"
#include "shell/loop_timer.h"
#include "shell/own_origin.h"
#include "shell/page_bridge.h"
#include "selvaro/page_call.h"
#include "shell/page_recovery.h"
#include "selvaro/shell.h"
#include "shell/window_place.h"
#include "shell/window_policy.h"

namespace selvaro::shell {

// What pages may ask about their window. Sizes and positions in physical pixels.
struct WindowState {
    std::string title;
    int x = 0, y = 0;
    int inner_width = 0, inner_height = 0;
    int outer_width = 0, outer_height = 0;
    double scale_factor = 1.0;
    bool visible = false, minimized = false, maximized = false, fullscreen = false, focused = false;
    bool decorated = true, resizable = true, always_on_top = false;
};

// A window with its web view, as the platform keeps it. Each request does what
// it says, unconditionally: when a request is due is the runtime's decision.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual WindowState state() const = 0;
    virtual Status restore() = 0;         // out of the minimised state
    virtual Status show() = 0;            // on screen and taskbar, without taking the focus
    virtual Status bring_to_front() = 0;  // in front, with the keyboard focus in the page
    virtual Status hide() = 0;            // off screen and taskbar; window, web view and page stay alive
    virtual Status minimize() = 0;
    virtual double zoom_level() const = 0;
    virtual void set_zoom_level(double level) = 0;
    // Where the window is (see shell/window_place.h), and a new place for it.
    virtual Rect place() const = 0;
    virtual Status move_to(const Rect& place) = 0;
    // Loads an address in the web view, replacing whatever it is loading.
    virtual void load(const std::string& address) = 0;
    // Loads the web view's current address again, with a new content process if it lost its own.
    virtual void reload() = 0;
    // Destroys the window without asking the handlers again.
    virtual void destroy() = 0;
    // While the program rests in the tray (shell/tray_rest.h): the hidden
    // page's process gives back what it can do without, or is suspended, the
    // page's state kept; and before the window is shown, it is taken up again.
    virtual void rest() = 0;
    virtual void wake() = 0;
    // From now on the window reports when the system says the network is back.
    virtual void watch_network() = 0;
    // The hold of what is typed (KeyHoldReports) is over: the window's keys go
    // their own way again, and it makes no more reports of the hold.
    virtual void stop_holding_keys() = 0;
};

// What the runtime answers a window that asks about a navigation: whether the
// engine goes on with it, and the pop-up, created with that window as its
// opener, that the engine is to load a new browsing context into.
struct NavigationAnswer {
    bool proceed = false;
    NativeWindow* popup = nullptr;
};

// What a window that holds what is typed reports (shell/input_hold.h), from
// its creation until it is told the hold is over.
struct KeyHoldReports {
    // A key event for the window; true when it is held, to be delivered later
    // through `delivery`, and not handled now.
    std::function<bool(const InputHold::Key&, InputHold::Delivery delivery)> key;
    std::function<void()> typing_ready;  // a text field of the page has the focus, and its input method listens
    std::function<void()> page_loaded;   // the page has loaded, and may have put its focus where typing goes
    std::function<void()> key_answered;  // the input method answered the key it was handed last
};

// How a native window reports to the runtime. On a close request the native
// window does nothing itself: the runtime asks the handlers and, unless they
// cancel, destroys the window.
struct NativeWindowEvents {
    std::function<void()> close_requested;
    std::function<void(WindowEventKind)> other;  // focus, move, resize, drop, ...
    // Ctrl with +, - or 0 was pressed in the window; true when it zoomed the page.
    std::function<bool(ZoomStep)> zoom_key;

    // Raw reports for the page's recovery (see shell/page_recovery.h).
    std::function<void()> content_process_lost;  // for any reason; the page is gone
    std::function<void(LoadFailure, const std::string& address)> load_failed;
    std::function<void(const std::string& address)> load_committed;
    // On screen and not minimised, or not; reported as often as the system
    // tells, the same state more than once too.
    std::function<void(bool visible)> visibility_changed;
    std::function<void()> network_back;  // the system reports the network available, once watched

    // Set when the window holds what is typed from its creation on.
    std::optional<KeyHoldReports> key_hold;

    // A link click or a request for a new browsing context, as the web view reports it.
    std::function<NavigationAnswer(const NavigationRequest&)> navigation;
    // A pop-up's page is ready to be shown, at the size it asked for.
    std::function<void(const PopupFeatures&)> popup_ready;
};

class NativeTray {
public:
    virtual ~NativeTray() = default;
};

struct NativeTrayEvents {
    std::function<void(const TrayPointerEvent&)> pointer;
    std::function<void(const std::string& menu_id)> menu;
};

using DownloadReporter = std::function<void(const DownloadEnd&)>;

// System-wide shortcuts held for the program; released when destroyed.
class ShortcutGrab {
public:
    virtual ~ShortcutGrab() = default;
};

// What the desktop portal answered in one session of global shortcuts.
struct PortalSessionReport {
    enum class Kind {
        Bound,          // the portal binds the shortcuts as `triggers` says, at first or changed later
        Declined,       // the user declined to bind them; the session stays
        Failed,         // the portal gave no session, or failed to bind in it; `reason` says how
        ClosedUnbound,  // the portal closed the session before the shortcuts were bound
        ClosedBound,    // the portal closed it after binding them
    };
    Kind kind = Kind::Failed;
    // Bound: for each shortcut in the declared order, its keys as the desktop
    // describes them; empty for one the desktop leaves without keys.
    std::vector<std::string> triggers;
    std::string reason;  // Failed
};
using PortalSessionReporter = std::function<void(const PortalSessionReport&)>;

// How the pages of every web view reach the shell. Handed to the platform
// once, after the services have started and before the first window.
struct PageBridge {
    // A message a page posted on the bridge's channel, with what the web view
    // (never the page) says about it, and where its answer goes.
    using MessageHandler =
        std::function<void(std::string_view message, const MessageSource& source, AnswerSender send)>;

    // Added to every page when its document is created, in this order, after
    // the bridge's page script (which defines window.__selvaroBridge).
    std::vector<std::string_view> scripts;
    // Reads the message, decides the caller and answers it (see
    // shell/page_bridge.h); runs on the event-loop thread.
    MessageHandler on_message;
    // The complete answer to a request the web view makes to the program's own origin.
    std::function<HttpAnswer(std::string_view url)> answer_own_origin;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Opens the display and creates the event loop; a failure ends the build.
    virtual Status start(const AppContext& context, FatalHandler on_fatal) = 0;
    // Runs the event loop on the calling thread until quit; `on_ready` runs
    // once on the loop when it is ready. Returns the code given to quit.
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit(int code) = 0;
    // Queues a task to the event loop; callable from any thread, FIFO.
    virtual void post(std::function<void()> task) = 0;
    // Runs a task on the event loop once `delay` has passed, unless the
    // returned timer is destroyed first. Loop thread only.
    virtual std::unique_ptr<LoopTimer> post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual bool is_loop_thread() const = 0;
    // The clock the loop's timers run on.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    // A window with its web view, loading config.url. With an opener, it is a
    // pop-up: its web view is related to the opener's (same site data, and the
    // page keeps window.opener), the engine loads its page, and it stays
    // hidden until the runtime shows it once the page is ready.
    virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, NativeWindowEvents events,
                                                                NativeWindow* opener) = 0;
    virtual Result<std::unique_ptr<NativeTray>> create_tray(const TrayIconSpec& spec,
                                                            NativeTrayEvents events) = 0;
    // Hands the notice to the desktop without waiting for it; a later failure is dropped.
    virtual Status send_notice(const Identity& sender, const Notice& notice) = 0;
    virtual void set_page_bridge(PageBridge bridge) = 0;
    // The address under which this platform's web views reach the program's own pages.
    virtual OwnOrigin own_origin() const = 0;
    // False when nobody shows the tray icon: a hidden window could then not be reached.
    virtual bool tray_host_present() const = 0;
    // Opens an address with the desktop's default handler.
    virtual Status open_url(const std::string& url) = 0;
    // What the program holds only for windows on screen (spelling
    // dictionaries, decoded caches), let go while it rests in the tray and
    // taken up again when it wakes; neither ever stalls the event loop.
    virtual void rest() = 0;
    virtual void wake() = 0;
    // The memory the whole program takes now, its engine's processes
    // included, when the platform can tell.
    virtual std::optional<std::uint64_t> footprint() const = 0;
    // The monitors and the pointer, as they are now.
    virtual Screen screen() const = 0;
    // The user's folder for what the program keeps between runs, such as its
    // windows' places; empty when there is none.
    virtual std::filesystem::path state_directory() const = 0;
    // From now on every file a page downloads goes, without asking, to the
    // user's download folder under its safe, unique name (shell/download_name.h),
    // written under a temporary name and renamed once complete, never run or
    // made executable; a failed or cancelled one leaves nothing behind. Each
    // is reported when it ends, on the event-loop thread.
    virtual void watch_downloads(DownloadReporter report) = 0;
    // True on a Wayland session: grabs on the display server (XWayland) act
    // only while an X11 window has the focus, and the desktop portal is the
    // way to shortcuts that act whatever program has it.
    virtual bool is_wayland_session() const = 0;
    // Claims every shortcut system-wide from the display server or the system
    // (X11 grabs, hot keys), in order; fails as a whole (naming the shortcut)
    // when one is refused, e.g. because another program holds it. Reports what the keys of the claimed shortcuts do, on the
    // event-loop thread.
    virtual Result<std::unique_ptr<ShortcutGrab>> grab_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                                 KeyReporter report) = 0;
    // Asks the desktop portal for a new session that binds the shortcuts under
    // their ids, and returns it without waiting for the answers. Reports what
    // the bound keys do, and what the portal answers, from then on, on the
    // event-loop thread, from inside the session's own callbacks: an answer
    // must not destroy the session before they return. Fails, with why, when
    // there is no portal offering global shortcuts. Destroying the session
    // closes it. Loop thread only.
    virtual Result<std::unique_ptr<ShortcutGrab>> open_portal_session(const std::vector<ShortcutBinding>& shortcuts,
                                                                      KeyReporter report,
                                                                      PortalSessionReporter answered) = 0;
};

using PlatformFactory = std::function<Result<std::unique_ptr<Platform>>()>;

// The backend this build was made with.
Result<std::unique_ptr<Platform>> load_platform();

}  // namespace selvaro::shell
