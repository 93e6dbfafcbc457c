#include "shell/win32/web_view.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "selvaro/console.h"
#include "shell/win32/com.h"
#include "shell/win32/own_origin.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

struct WebView::State {
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> web_view;
    std::optional<BridgeConnection> bridge;
    bool scripts_registered = false;  // every script was handed to the web view
    std::size_t scripts_pending = 0;  // of those, how many it has not yet confirmed
    std::optional<std::wstring> queued_url;
    std::function<void(ICoreWebView2*)> queued_adoption;
    std::optional<bool> shown;  // as last told to the web view

    bool ready() const { return scripts_registered && scripts_pending == 0; }

    Status load(const std::wstring& url) {
        if (FAILED(web_view->Navigate(url.c_str()))) return fail("the web view refused to load " + to_utf8(url));
        return {};
    }

    void load_queued() {
        if (!ready()) return;
        if (queued_adoption) std::exchange(queued_adoption, nullptr)(web_view.get());
        if (!queued_url) return;
        const std::wstring url = std::move(*queued_url);
        queued_url.reset();
        (void)load(url);  // a load that fails leaves the window as it is, like a page that fails to load
    }
};

namespace {

Status apply_settings(ICoreWebView2* web_view, ICoreWebView2Controller* controller, const WebViewSettings& settings) {
    ComPtr<ICoreWebView2Settings> values;
    if (FAILED(web_view->get_Settings(values.put())) || !values) return fail("the web view has no settings");
    const HRESULT results[] = {
        values->put_AreDevToolsEnabled(settings.devtools ? TRUE : FALSE),
        values->put_IsZoomControlEnabled(FALSE),
        // Pages reach native code through the bridge only, never through objects put into them.
        values->put_AreHostObjectsAllowed(FALSE),
        values->put_IsWebMessageEnabled(TRUE),
    };
    for (const HRESULT result : results)
        if (FAILED(result)) return fail("the web view refused its settings");
    // A runtime too old to know the setting lets files be dropped whatever it is asked.
    if (const auto drop = ComPtr<ICoreWebView2Controller>(controller).query<ICoreWebView2Controller4>())
        if (FAILED(drop->put_AllowExternalDrop(settings.external_drop ? TRUE : FALSE)))
            return fail("the web view refused its drop setting");
    return {};
}

// Ctrl with +, - or 0 on the main keyboard or the number pad, nothing else held.
std::optional<ZoomStep> zoom_step_of(UINT key) {
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (!control || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0)
        return std::nullopt;
    switch (key) {
        case VK_OEM_PLUS:
        case VK_ADD: return ZoomStep::In;
        case VK_OEM_MINUS:
        case VK_SUBTRACT: return ZoomStep::Out;
        case '0':
        case VK_NUMPAD0: return ZoomStep::Reset;
        default: return std::nullopt;
    }
}

Status listen_to_zoom_keys(ICoreWebView2Controller* controller, std::function<bool(ZoomStep)> zoom_key) {
    if (!zoom_key) return {};
    auto handler = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [zoom_key = std::move(zoom_key)](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (!args || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
            if (const auto step = zoom_step_of(key); step && zoom_key(*step)) (void)args->put_Handled(TRUE);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(controller->add_AcceleratorKeyPressed(handler.get(), &token)))
        return fail("cannot listen to the web view's keys");
    return {};
}

Status listen_to_focus(ICoreWebView2Controller* controller, std::function<void()> got_focus) {
    if (!got_focus) return {};
    auto handler = make_handler<ICoreWebView2FocusChangedEventHandler>(
        [got_focus = std::move(got_focus)](ICoreWebView2Controller*, IUnknown*) {
            got_focus();
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(controller->add_GotFocus(handler.get(), &token))) return fail("cannot listen to the web view's focus");
    return {};
}

std::string source_of(ICoreWebView2* web_view) {
    CoTaskString source;
    if (FAILED(web_view->get_Source(source.put()))) return {};
    return to_utf8(source.view());
}

Status listen_to_page_reports(ICoreWebView2* web_view, const WebViewSettings& settings) {
    auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [lost = settings.content_process_lost, engine_lost = settings.engine_lost](
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            switch (kind) {
                case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                    if (engine_lost) engine_lost();
                    break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                    if (lost) lost();
                    break;
                default:  // helper processes the web view restarts itself; the page lives on
                    break;
            }
            return S_OK;
        });
    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        [failed_load = settings.load_failed, committed = settings.load_committed](
            ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            if (!sender || !args || FAILED(args->get_IsSuccess(&success))) return S_OK;
            const std::string address = source_of(sender);
            if (success) {
                if (committed) committed(address);
                return S_OK;
            }
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            (void)args->get_WebErrorStatus(&status);
            int http_status = 0;
            if (const auto with_status =
                    ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args).query<ICoreWebView2NavigationCompletedEventArgs2>())
                (void)with_status->get_HttpStatusCode(&http_status);
            const LoadFailure failure = failure_of(status, http_status);
            // The server's own error page is a page like any other.
            if (failure == LoadFailure::HttpStatus) {
                if (committed) committed(address);
            } else if (failed_load) {
                failed_load(failure, address);
            }
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(web_view->add_ProcessFailed(failed.get(), &token)) ||
        FAILED(web_view->add_NavigationCompleted(completed.get(), &token)))
        return fail("cannot listen to the web view's navigations");
    return {};
}

Status listen_to_downloads(ICoreWebView2* web_view,
                           std::function<void(ICoreWebView2DownloadStartingEventArgs*)> download_starting) {
    if (!download_starting) return {};
    // Every runtime still supported has the event; one without it saves downloads itself.
    const auto with_downloads = ComPtr<ICoreWebView2>(web_view).query<ICoreWebView2_4>();
    if (!with_downloads) return {};
    auto handler = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        [download_starting = std::move(download_starting)](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            if (args) download_starting(args);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(with_downloads->add_DownloadStarting(handler.get(), &token)))
        return fail("cannot listen to the web view's downloads");
    return {};
}

// What the web view says of a request for a new browsing context. It does not
// tell a link from window.open: a request that asks for a place or a size, or
// for an empty page to be written into, is a script's; any other is taken for
// a link's (target "_blank", or Ctrl held), as a browser opens it in a tab.
std::pair<NavigationRequest, PopupFeatures> request_of(ICoreWebView2NewWindowRequestedEventArgs* args) {
    NavigationRequest request{.kind = NavigationRequest::Kind::LinkNewWindow, .button = MouseButton::Left};
    PopupFeatures features;
    CoTaskString uri;
    if (SUCCEEDED(args->get_Uri(uri.put()))) request.address = to_utf8(uri.view());
    BOOL user = FALSE;
    request.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
    ComPtr<ICoreWebView2WindowFeatures> asked;
    BOOL has_size = FALSE, has_position = FALSE;
    if (SUCCEEDED(args->get_WindowFeatures(asked.put())) && asked) {
        (void)asked->get_HasSize(&has_size);
        (void)asked->get_HasPosition(&has_position);
        UINT32 width = 0, height = 0;
        if (has_size && SUCCEEDED(asked->get_Width(&width)) && SUCCEEDED(asked->get_Height(&height)) && width &&
            height) {
            features.width = static_cast<int>(width);
            features.height = static_cast<int>(height);
        }
    }
    if (has_size || has_position || request.address.empty() || request.address == "about:blank")
        request.kind = NavigationRequest::Kind::ScriptNewWindow;
    return {request, features};
}

// Every request for a new window is the runtime's to answer: one it answers
// with a pop-up loads there, any other is handled here, so that nothing of
// the web view's own opens.
Status listen_to_new_windows(ICoreWebView2* web_view, const WebViewSettings& settings) {
    if (!settings.navigation) return {};
    auto handler = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [navigation = settings.navigation, adopt = settings.adopt_popup](
            ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (!args) return S_OK;
            const auto [request, features] = request_of(args);
            const NavigationAnswer answer = navigation(request);
            ComPtr<ICoreWebView2Deferral> deferral;
            if (answer.popup && adopt && SUCCEEDED(args->GetDeferral(deferral.put())) && deferral) {
                adopt(*answer.popup, ComPtr<ICoreWebView2NewWindowRequestedEventArgs>(args), std::move(deferral),
                      features);
                return S_OK;
            }
            (void)args->put_Handled(TRUE);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(web_view->add_NewWindowRequested(handler.get(), &token)))
        return fail("cannot listen to the web view's new windows");
    return {};
}

Status listen_to_title_and_close(ICoreWebView2* web_view, const WebViewSettings& settings) {
    EventRegistrationToken token{};
    if (settings.title_changed) {
        auto changed = make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
            [title_changed = settings.title_changed](ICoreWebView2* sender, IUnknown*) {
                CoTaskString title;
                if (sender && SUCCEEDED(sender->get_DocumentTitle(title.put()))) title_changed(to_utf8(title.view()));
                return S_OK;
            });
        if (FAILED(web_view->add_DocumentTitleChanged(changed.get(), &token)))
            return fail("cannot listen to the page's title");
    }
    if (settings.closed_by_page) {
        auto closed = make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
            [closed_by_page = settings.closed_by_page](ICoreWebView2*, IUnknown*) {
                closed_by_page();
                return S_OK;
            });
        if (FAILED(web_view->add_WindowCloseRequested(closed.get(), &token)))
            return fail("cannot listen to the page closing its window");
    }
    return {};
}

// The bridge's script first, so that the shell's scripts find the bridge.
Status register_scripts(const std::shared_ptr<WebView::State>& state, const PageBridge& bridge) {
    std::vector<std::string> scripts{bridge_page_script(BridgeChannelScript)};
    scripts.insert(scripts.end(), bridge.scripts.begin(), bridge.scripts.end());
    const std::weak_ptr<WebView::State> weak = state;
    for (const auto& script : scripts) {
        auto done =
            make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([weak](HRESULT, LPCWSTR) {
                // A script the web view could not take is missed by the
                // pages; they load all the same, like pages of a browser.
                if (const auto live = weak.lock()) {
                    --live->scripts_pending;
                    live->load_queued();
                }
                return S_OK;
            });
        ++state->scripts_pending;
        const std::wstring source = to_utf16(script);
        if (FAILED(state->web_view->AddScriptToExecuteOnDocumentCreated(source.c_str(), done.get())))
            return fail("the web view refused a page script");
    }
    state->scripts_registered = true;
    return {};
}

}  // namespace

LoadFailure failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return LoadFailure::Cancelled;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailure::CertificateNotTrusted;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return LoadFailure::ConnectionRefused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailure::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return LoadFailure::ConnectionReset;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return LoadFailure::Offline;
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailure::NameNotResolved;
        // The proxy's sign-in, cancelled in the web view's own dialog or refused.
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED: return LoadFailure::ProxySignInFailed;
        default:
            // An answer with an error status (a 404, a login the server asks for) is the server's page,
            // unless it is a proxy's. The web view does not say which route a load took.
            if (const auto failure = failure_of_answer(http_status, /*through_a_proxy=*/false)) return *failure;
            return http_status != 0 ? LoadFailure::HttpStatus : LoadFailure::Other;
    }
}

WebViewSettings WebViewSettings::for_window(const WindowConfig& config) {
    return WebViewSettings{
        .label = config.label,
        // Without the shell's own drop handling, the page takes what is dropped on it, as in a browser.
        .external_drop = !config.drag_drop_enabled,
        .devtools = config.devtools.value_or(false),
    };
}

Result<std::unique_ptr<WebView>> WebView::attach(ICoreWebView2Environment* environment,
                                                 ICoreWebView2Controller* controller, const WebViewSettings& settings,
                                                 const PageBridge& bridge) {
    auto state = std::make_shared<State>();
    state->controller = ComPtr<ICoreWebView2Controller>(controller);
    // A failure from here on closes the controller with whatever it holds.
    std::unique_ptr<WebView> web_view(new WebView(state));
    if (FAILED(controller->get_CoreWebView2(state->web_view.put())) || !state->web_view)
        return fail("the controller has no web view");

    if (auto applied = apply_settings(state->web_view.get(), controller, settings); !applied)
        return std::unexpected(applied.error());
    if (auto listening = listen_to_zoom_keys(controller, settings.zoom_key); !listening)
        return std::unexpected(listening.error());
    if (auto listening = listen_to_focus(controller, settings.got_focus); !listening)
        return std::unexpected(listening.error());
    if (auto listening = listen_to_page_reports(state->web_view.get(), settings); !listening)
        return std::unexpected(listening.error());
    if (auto listening = listen_to_downloads(state->web_view.get(), settings.download_starting); !listening)
        return std::unexpected(listening.error());
    if (auto listening = listen_to_new_windows(state->web_view.get(), settings); !listening)
        return std::unexpected(listening.error());
    if (auto listening = listen_to_title_and_close(state->web_view.get(), settings); !listening)
        return std::unexpected(listening.error());
    if (auto served = serve_own_origin(state->web_view.get(), environment, bridge.answer_own_origin); !served)
        return std::unexpected(served.error());
    auto connection = BridgeConnection::connect(state->web_view.get(), settings.label, bridge.on_message);
    if (!connection) return std::unexpected(connection.error());
    state->bridge = std::move(*connection);
    if (auto registered = register_scripts(state, bridge); !registered) return std::unexpected(registered.error());
    return web_view;
}

WebView::~WebView() {
    state_->bridge.reset();
    (void)state_->controller->Close();
}

Status WebView::navigate(const std::string& url) {
    std::wstring address = to_utf16(url);
    if (!state_->ready()) {
        state_->queued_url = std::move(address);
        return {};
    }
    return state_->load(address);
}

void WebView::adopt(std::function<void(ICoreWebView2*)> take) {
    state_->queued_adoption = std::move(take);
    state_->load_queued();
}

void WebView::reload() { (void)state_->web_view->Reload(); }

void WebView::set_bounds(const RECT& bounds) { (void)state_->controller->put_Bounds(bounds); }

void WebView::set_visible(bool visible) {
    (void)state_->controller->put_IsVisible(visible ? TRUE : FALSE);
    if (state_->shown == visible) return;
    state_->shown = visible;
    // A window hidden in the tray for hours keeps its page running on little
    // memory; a runtime without the setting keeps its own.
    if (const auto targeted = state_->web_view.query<ICoreWebView2_19>())
        (void)targeted->put_MemoryUsageTargetLevel(visible ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                           : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
}

constexpr std::string_view NotSuspended = "a hidden page stays running: the web view did not suspend it";

void WebView::suspend() {
    const auto suspendable = state_->web_view.query<ICoreWebView2_3>();
    if (!suspendable) return;
    // The runtime suspends only a web view made invisible first.
    (void)state_->controller->put_IsVisible(FALSE);
    const auto answered = [](HRESULT error, BOOL suspended) {
        if (FAILED(error) || !suspended) log_line(NotSuspended);
        return S_OK;
    };
    if (FAILED(suspendable->TrySuspend(make_handler<ICoreWebView2TrySuspendCompletedHandler>(answered).get())))
        log_line(NotSuspended);
}

void WebView::resume() {
    // Visible again once the window is shown, which comes after.
    if (const auto suspendable = state_->web_view.query<ICoreWebView2_3>()) (void)suspendable->Resume();
}

void WebView::focus() { (void)state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

double WebView::zoom_level() const {
    double level = 1.0;
    return SUCCEEDED(state_->controller->get_ZoomFactor(&level)) ? level : 1.0;
}

void WebView::set_zoom_level(double level) { (void)state_->controller->put_ZoomFactor(level); }

void WebView::parent_moved() { (void)state_->controller->NotifyParentWindowPositionChanged(); }

}  // namespace selvaro::shell::win32
