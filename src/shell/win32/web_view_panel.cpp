/*
 * Brings one window's web view up asynchronously and brings it up again when its browser process
 * is lost. The constructor asks for an environment, on_environment asks that for a controller, and
 * on_controller attaches a WebView and replays what was wanted meanwhile. The public methods act
 * on the WebView when there is one. Otherwise navigate, adopt, set_visible and park_focus leave
 * their wish in State, and the others have no effect. A lost engine sends State down the same path
 * again.
 */
#include "shell/win32/web_view_panel.h"

#include <optional>
#include <utility>

#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

// The panel holds the one lasting reference. Callbacks that wait for the runtime carry weak
// pointers and lock them when they run, so an answer that comes after the panel is gone finds
// nothing to act on.
struct WebViewPanel::State {
    HWND content;
    WebViewSettings settings;
    PageBridge bridge;
    WebViewEnvironment* environment;
    const UserTexts* texts;
    ComPtr<ICoreWebView2Environment> made_from;  // the environment of the current web view
    std::unique_ptr<WebView> web_view;
    std::optional<std::string> url;  // asked for before the web view existed
    std::function<void(ICoreWebView2*)> adoption;  // a pop-up's, until its web view exists
    std::string shown;               // the address last committed, or asked for
    bool visible = true;
    bool focus_parked = false;

    // Reports go to the window as they came; the panel notes the page shown.
    void listen(const std::weak_ptr<State>& weak) {
        // The window's own callback is copied into the lambda before the assignment replaces it,
        // so the wrapper calls that one and not itself.
        settings.load_committed = [weak, committed = settings.load_committed](const std::string& address) {
            if (const auto state = weak.lock()) state->shown = address;
            if (committed) committed(address);
        };
        // This report ends in the panel: a callback the settings held here is replaced, not
        // called.
        settings.engine_lost = [weak] {
            if (const auto state = weak.lock()) state->renew(weak);
        };
    }

    // The browser process is gone with every web view of its environment:
    // a new environment, a new web view, the same page.
    void renew(const std::weak_ptr<State>& weak) {
        // Needs the old pointer, so it comes before the reset; it also comes before when_ready, so
        // the dead environment is given up before another is asked for.
        environment->forget(made_from.get());
        made_from.reset();
        web_view.reset();
        // An address still waiting wins over the last one shown.
        if (!shown.empty() && !url) url = shown;
        environment->when_ready([weak](const EnvironmentResult& result) { on_environment(weak, result); });
    }

    void show_problem(WebViewProblem problem) {
        SetWindowTextW(content, to_utf16(problem == WebViewProblem::RuntimeMissing ? texts->web_view_missing
                                                                                   : texts->web_view_not_started)
                                    .c_str());
        InvalidateRect(content, nullptr, TRUE);
    }

    // Callers make sure that web_view exists. A client rectangle starts at 0,0, so an area of 800
    // by 600 gives the bounds 0,0,800,600.
    void fit() {
        RECT area{};
        GetClientRect(content, &area);
        web_view->set_bounds(area);
    }

    void on_controller(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller) {
        auto attached = WebView::attach(environment, controller, settings, bridge);
        if (!attached) return show_problem(WebViewProblem::StartFailed);
        web_view = std::move(*attached);
        made_from = ComPtr<ICoreWebView2Environment>(environment);
        // Size and visibility are set before anything is loaded. The waiting adoption and address
        // are taken out with exchange, so a later renewal does not replay them.
        fit();
        web_view->set_visible(visible);
        if (adoption) web_view->adopt(std::exchange(adoption, nullptr));
        if (url) (void)web_view->navigate(*std::exchange(url, std::nullopt));
        // Only when the focus already waits in the content area, so a web view that starts late
        // does not pull it from elsewhere.
        if (!focus_parked && GetFocus() == content) web_view->focus();
    }

    static void on_environment(const std::weak_ptr<State>& weak, const EnvironmentResult& environment) {
        const auto state = weak.lock();
        if (!state) return;
        if (!environment) return state->show_problem(environment.error());
        // The lambda keeps its own hold on the environment, which on_controller needs once the
        // controller arrives.
        auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [weak, environment = *environment](HRESULT error, ICoreWebView2Controller* controller) {
                const auto live = weak.lock();
                if (!live) {
                    // The window is gone: the web view made for it goes too.
                    if (controller) (void)controller->Close();
                    return S_OK;
                }
                if (FAILED(error) || !controller)
                    live->show_problem(WebViewProblem::StartFailed);
                else
                    live->on_controller(environment.get(), controller);
                return S_OK;
            });
        // A refusal at once is shown here; a failure during creation reaches the handler.
        if (FAILED((*environment)->CreateCoreWebView2Controller(state->content, handler.get())))
            state->show_problem(WebViewProblem::StartFailed);
    }
};

WebViewPanel::WebViewPanel(HWND content, WebViewSettings settings, const WebViewContext& context)
    : state_(std::make_shared<State>(State{content, std::move(settings), context.bridge, &context.environment, &context.texts})) {
    // Every web view's downloads follow the platform's rule.
    if (context.downloads)
        state_->settings.download_starting = [downloads = context.downloads](ICoreWebView2DownloadStartingEventArgs* args) {
            downloads->starting(args);
        };
    // Comes before the request for an environment, so the web view is attached with the wrapped
    // callbacks.
    state_->listen(state_);
    context.environment.when_ready([weak = std::weak_ptr<State>(state_)](const EnvironmentResult& result) {
        State::on_environment(weak, result);
    });
}

WebViewPanel::~WebViewPanel() = default;

void WebViewPanel::navigate(const std::string& url) {
    // Noted before the page commits, so an engine lost during the load still leads back to this
    // address.
    state_->shown = url;
    if (state_->web_view)
        (void)state_->web_view->navigate(url);
    else
        state_->url = url;
}

void WebViewPanel::adopt(std::function<void(ICoreWebView2*)> take) {
    if (state_->web_view)
        state_->web_view->adopt(std::move(take));
    else
        state_->adoption = std::move(take);
}

void WebViewPanel::reload() {
    if (state_->web_view) state_->web_view->reload();
}

void WebViewPanel::resize() {
    if (state_->web_view) state_->fit();
}

void WebViewPanel::focus() {
    if (state_->web_view && !state_->focus_parked) state_->web_view->focus();
}

void WebViewPanel::park_focus(bool parked) {
    // True only on the step from parked to unparked; unparking twice does nothing the second time.
    const bool unparked = std::exchange(state_->focus_parked, parked) && !parked;
    if (unparked && GetFocus() == state_->content) focus();
}

void WebViewPanel::set_visible(bool visible) {
    state_->visible = visible;
    if (state_->web_view) state_->web_view->set_visible(visible);
}

void WebViewPanel::suspend() {
    if (state_->web_view) state_->web_view->suspend();
}

void WebViewPanel::resume() {
    if (state_->web_view) state_->web_view->resume();
}

void WebViewPanel::parent_moved() {
    if (state_->web_view) state_->web_view->parent_moved();
}

double WebViewPanel::zoom_level() const { return state_->web_view ? state_->web_view->zoom_level() : 1.0; }

void WebViewPanel::set_zoom_level(double level) {
    if (state_->web_view) state_->web_view->set_zoom_level(level);
}

}  // namespace selvaro::shell::win32
