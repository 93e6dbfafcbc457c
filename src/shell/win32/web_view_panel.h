#pragma once

// A window's content area and the web view in it. The web view is made
// asynchronously, from the process's environment and a controller of its
// own; a page asked for before then is loaded once it exists. When the
// environment's browser process exits, the panel makes a new web view from a
// new environment and loads the page it last showed. When no web
// view can be made, the content area keeps a short message for the user as
// its window text, which the content area shows.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/platform.h"
#include "shell/win32/bridge.h"
#include "shell/win32/downloads.h"
#include "shell/win32/web_view.h"
#include "shell/win32/webview_runtime.h"

namespace selvaro::shell::win32 {

// What every window's web view is made with; the platform keeps it all for
// as long as there are windows.
struct WebViewContext {
    WebViewEnvironment& environment;
    const PageBridge& bridge;
    // Where every web view's downloads go; none until the platform is asked to watch them.
    std::shared_ptr<Downloads> downloads;
    // What the panel says when there is no web view to show; outlives the panel.
    const UserTexts& texts;
};

class WebViewPanel {
public:
    // content: a child window that covers the window's client area and stays
    // for the panel's life. Event-loop thread only, like every method here.
    WebViewPanel(HWND content, WebViewSettings settings, const WebViewContext& context);
    // Closes the web view, if there is one.
    ~WebViewPanel();
    WebViewPanel(const WebViewPanel&) = delete;
    WebViewPanel& operator=(const WebViewPanel&) = delete;

    void navigate(const std::string& url);
    // A pop-up's panel: its web view, once made, goes to the page's request
    // for a new window instead of loading an address of its own.
    void adopt(std::function<void(ICoreWebView2*)> take);
    void reload();
    // The content area changed its size.
    void resize();
    // The content area has the keyboard focus: the page takes it.
    void focus();
    // While the focus is parked, the page does not take it: the content area
    // keeps it, so what is typed reaches the window. Unparked, the page takes
    // it if the content area has it.
    void park_focus(bool parked);
    // The window was shown, hidden, minimised or restored.
    void set_visible(bool visible);
    // The program rests in the tray, or wakes before the window is shown (WebView::suspend).
    void suspend();
    void resume();
    // The window moved on screen.
    void parent_moved();
    // 1.0 until the web view exists; a level set before then is not kept.
    double zoom_level() const;
    void set_zoom_level(double level);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace selvaro::shell::win32
