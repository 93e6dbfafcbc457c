#pragma once

// The web view of one window, on a controller the environment made for it:
// its settings, the bridge's and the shell's page scripts, the own origin and
// the bridge. Pages are loaded only once every script is in place, so no
// document of the window ever runs without them.

#include <functional>
#include <memory>
#include <string>

#include "selvaro/context.h"
#include "shell/platform.h"
#include "shell/win32/bridge.h"
#include "shell/win32/com.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

// What a window asks of its web view.
struct WebViewSettings {
    std::string label;          // the window's label, which is also the web view's
    // Ctrl with +, - or 0 pressed in the page; true when the window zoomed it,
    // else the key goes on to the page. The web view's own zooming stays off.
    std::function<bool(ZoomStep)> zoom_key;
    // What becomes of the page, for its recovery (see shell/page_recovery.h).
    std::function<void()> content_process_lost;  // its render process exited or hangs
    std::function<void(LoadFailure, const std::string& address)> load_failed;
    std::function<void(const std::string& address)> load_committed;
    // The browser process exited: this web view, like every other of the environment, is dead.
    std::function<void()> engine_lost;
    // The web view took the keyboard focus: keys typed from now on go to the page.
    std::function<void()> got_focus;
    // A page is about to download a file; the callback decides where it goes
    // (see win32/downloads.h). Without one, the web view saves it as it likes.
    std::function<void(ICoreWebView2DownloadStartingEventArgs*)> download_starting;
    // A link for a new window or a window.open: the runtime's answer (shell/links_and_popups.h).
    std::function<NavigationAnswer(const NavigationRequest&)> navigation;
    // A request the runtime answered with a pop-up goes to that pop-up's
    // window, which loads it and completes the deferral.
    std::function<void(NativeWindow& popup, ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request,
                       ComPtr<ICoreWebView2Deferral> deferral, const PopupFeatures& features)>
        adopt_popup;
    std::function<void(const std::string& title)> title_changed;  // the page's title
    std::function<void()> closed_by_page;                        // window.close(), which only a pop-up's page may
    bool external_drop = true;  // files dragged in from outside may be dropped on the page
    bool devtools = false;      // the web inspector can be opened

    static WebViewSettings for_window(const WindowConfig& config);
};

// What a failed navigation means for the page: the web view's error status,
// and the HTTP status when the server answered (0 when it did not).
LoadFailure failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);

class WebView {
public:
    // Applies the settings and registers the scripts, the own origin and the
    // bridge on the controller's web view; fails when the web view refuses
    // any of it. Everything the page asks of the shell goes to `bridge`.
    static Result<std::unique_ptr<WebView>> attach(ICoreWebView2Environment* environment,
                                                   ICoreWebView2Controller* controller, const WebViewSettings& settings,
                                                   const PageBridge& bridge);
    // Closes the controller: the web view and its page are gone.
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Loads url at once, or once the scripts are in place. Of several loads
    // asked for before then, the last one is made.
    Status navigate(const std::string& url);
    // A pop-up's web view: hands it, once the scripts are in place, to the
    // page's request for a new window, which then loads into it.
    void adopt(std::function<void(ICoreWebView2*)> take);
    // Loads the current page again.
    void reload();
    // Bounds in the parent window's client area, in physical pixels.
    void set_bounds(const RECT& bounds);
    // A hidden web view stops drawing, runs its timers less often and aims at
    // low memory use; shown again, at the normal one.
    void set_visible(bool visible);
    // While the program rests in the tray: the page is suspended, its state
    // kept, unless the runtime refuses (then it simply runs on); resumed
    // before the window is shown again.
    void suspend();
    void resume();
    // Gives the keyboard focus to the page.
    void focus();
    // The parent window moved on screen; pop-ups of the page follow it.
    void parent_moved();
    double zoom_level() const;
    void set_zoom_level(double level);

    struct State;

private:
    explicit WebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace selvaro::shell::win32
