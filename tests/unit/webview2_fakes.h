/*
 * Backend calls land in public fields that a test reads afterwards, and events go the other way:
 * the test builds an arguments double, invokes the kept handler with it and then looks at what the
 * handler left on the arguments. Ownership is plain nesting: an environment holds its controllers
 * and responses, a controller holds its web view, and a web view holds its settings. The getters
 * hand out raw pointers into that tree, so the outermost double has to outlive whatever the
 * backend keeps. Completion handlers run synchronously, inside the call that was given them, so
 * the backend is re-entered before its own call returns.
 */
#pragma once

// Test doubles of the system web view's objects, implementing the interfaces
// the backend declares (webview2_api.h). Each records what the backend asked
// of it; the handlers the backend registers are kept, so a test can play the
// web view's part: confirm scripts, deliver a page's message, make a request.

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/win32/text.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32::fakes {

// A double lives as long as the test that made it, so references are not
// counted; it answers for the interfaces it lists.
template <typename Primary, typename... Bases>
class Fake : public Primary {
public:
    // The fold compares the asked id with each listed base, and with no bases it is false. One
    // Primary pointer answers for whichever interface matched, so an interface may be listed only
    // if it is an ancestor of Primary at the same address, as in a single inheritance chain. No
    // reference is added on success, since the counts below are fixed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == Primary::iid || ((iid == Bases::iid) || ...)) {
            *object = static_cast<Primary*>(this);
            return S_OK;
        }
        *object = nullptr;
        // By COM's rule the out pointer is null after a refusal, so a caller that tests the
        // pointer instead of the result also sees the failure.
        return E_NOINTERFACE;
    }
    // The two counts are constants, both above zero, so balanced or not, a caller's references
    // neither destroy the double nor keep it alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Drains the stream from its current position and leaves it at the end, so a second call on the
// same stream returns nothing new. The stream must not be null.
inline std::string read_all(IStream* stream) {
    std::string bytes;
    char chunk[4096];
    // Reading past the end may return S_FALSE, which SUCCEEDED accepts, so the count has to end
    // the loop as well. A body of 5000 bytes comes as 4096, then 904, then 0, and the 0 stops it.
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) bytes.append(chunk, read);
    return bytes;
}

class FakeSettings final : public Fake<ICoreWebView2Settings> {
public:
    // A name missing here was never put, which a test can tell from a setting put to FALSE.
    std::map<std::string, BOOL> values;  // setting name -> the value last put

    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override {
        return put("IsWebMessageEnabled", enabled);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        return put("AreDevToolsEnabled", enabled);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override {
        return put("AreHostObjectsAllowed", allowed);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        return put("IsZoomControlEnabled", enabled);
    }

private:
    // The setters share this so that the key is the setter's name without "put_". Putting a
    // setting again overwrites the value, so neither the order nor the number of puts is kept.
    HRESULT put(const char* name, BOOL value) {
        values[name] = value;
        return S_OK;
    }
};

class FakeDeferral final : public Fake<ICoreWebView2Deferral> {
public:
    // Stays true once set, so completing twice looks the same as completing once.
    bool completed = false;
    HRESULT STDMETHODCALLTYPE Complete() override {
        completed = true;
        return S_OK;
    }
};

// What window.open asks for; a link's request asks for nothing.
class FakeWindowFeatures final : public Fake<ICoreWebView2WindowFeatures> {
public:
    // Empty means no size was asked for: get_HasSize then gives false and both dimensions read 0.
    // With {800, 600}, get_Width gives 800 and get_Height gives 600.
    std::optional<std::pair<UINT32, UINT32>> size;  // width, height
    bool has_position = false;
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override {
        *value = has_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override {
        *value = size.has_value();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override {
        *value = size ? size->second : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override {
        *value = size ? size->first : 0;
        return S_OK;
    }
};

class FakeNewWindowRequest final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    std::wstring uri;
    bool user_initiated = true;
    FakeWindowFeatures features;
    FakeDeferral deferral;
    bool deferred = false;
    // Empty until put_Handled is called, so a test can tell a request the backend never answered
    // from one it answered with FALSE.
    std::optional<bool> handled;
    // Not counted: the window put here has to be alive when a test follows the pointer. Null means
    // that none was put, or that null was.
    ICoreWebView2* new_window = nullptr;
    // The caller takes over the returned string, as with the web view's other string getters, so
    // it is given a copy and not a pointer into uri.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = co_task_copy(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        new_window = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        // A BOOL is an int in which any nonzero value means true, so it is compared with FALSE.
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = user_initiated;
        return S_OK;
    }
    // Hands out the one deferral member on each call. A test of deferred work checks deferred
    // first and then deferral.completed, which tells whether the backend finished what it put off.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        deferred = true;
        *value = &deferral;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
        *value = &features;
        return S_OK;
    }
};

// The primary interface is the newest one, and the three listed after it are the older versions
// that QueryInterface also answers for. An id outside this list is refused with E_NOINTERFACE, so
// a backend that starts asking for another version needs it added here.
class FakeWebView final : public Fake<ICoreWebView2_19, ICoreWebView2, ICoreWebView2_3, ICoreWebView2_4> {
public:
    // What the page's process was told while resting, with the controller's visibility at the time.
    std::vector<std::string> suspension;
    // The call itself still succeeds: the completion handler gets S_OK with a FALSE result, so the
    // backend has to look at the result and not only at the error code.
    bool refuse_suspension = false;  // as for a page playing media
    // Points at the owning controller's visible field, set by FakeController's constructor. It
    // stays null for a web view made on its own, and TrySuspend then records plain "suspend".
    const std::optional<BOOL>* controller_visible = nullptr;
    FakeSettings settings;
    bool has_memory_target = true;  // false: a runtime older than ICoreWebView2_19
    std::vector<COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL> memory_targets;
    std::wstring source = L"https://ai.selvaro.kr/";  // the top-level document's address
    // When false, the completion handlers pile up until the test calls confirm_scripts, which lets
    // it see what the backend does while confirmation is outstanding.
    bool confirm_scripts_at_once = true;
    std::vector<std::string> scripts;  // in the order they were added
    std::vector<std::string> loads;
    std::vector<nlohmann::json> answers;  // what was posted to the page
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_handler;
    ComPtr<ICoreWebView2WebResourceRequestedEventHandler> request_handler;
    ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed_handler;
    ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_handler;
    ComPtr<ICoreWebView2DownloadStartingEventHandler> download_handler;
    ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_handler;
    ComPtr<ICoreWebView2DocumentTitleChangedEventHandler> title_handler;
    ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> close_handler;
    std::wstring title = L"Signed in";
    int reloads = 0;

    // The web view confirms the scripts it was given so far.
    void confirm_scripts() {
        // The list is emptied before the first handler runs. A handler may add another script from
        // inside Invoke, and that would grow the vector being walked; after the exchange the new
        // one goes into a fresh list. Each script gets the same id, so ids cannot tell them apart.
        for (auto& handler : std::exchange(unconfirmed_, {})) handler->Invoke(S_OK, L"script");
    }

    // Only the request for ICoreWebView2_19 is turned away when has_memory_target is false; the
    // older versions still answer through the base, as on a runtime that lacks just the newest
    // interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == ICoreWebView2_19::iid && !has_memory_target) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Fake::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
        // Visibility is read at the moment of the call, so hiding the controller after suspending
        // it still leaves "suspend while visible" in the record. A visibility that was never put
        // counts as hidden here.
        suspension.push_back(controller_visible && controller_visible->value_or(FALSE) ? "suspend while visible" : "suspend");
        handler->Invoke(S_OK, refuse_suspension ? FALSE : TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resume() override {
        suspension.push_back("resume");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
        memory_targets.push_back(level);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        *value = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = co_task_copy(source);
        return S_OK;
    }
    // Only records the address: source does not change and no completion is reported. A test that
    // needs the load to finish invokes navigation_handler itself.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        loads.push_back(to_utf8(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        scripts.push_back(to_utf8(script));
        // The handler is queued before the flag is looked at, so confirming at once covers this
        // script together with any still waiting. If two were added with the flag false and a
        // third after it is set to true, the third call confirms all three in order.
        unconfirmed_.emplace_back(handler);
        if (confirm_scripts_at_once) confirm_scripts();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // Parsed on arrival so that tests compare values and not text. With malformed JSON the
        // parse throws out of this call and nothing is added to answers.
        answers.push_back(nlohmann::json::parse(to_utf8(json)));
        return S_OK;
    }
    // The add_ methods of this class share one pattern: the latest handler replaces the one
    // before, so a second registration silently drops the first. The token is a fixed number that
    // differs from event to event, 1 to 8, and must not be null.
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        message_handler = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>(handler);
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        request_handler = ComPtr<ICoreWebView2WebResourceRequestedEventHandler>(handler);
        token->value = 2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        process_failed_handler = ComPtr<ICoreWebView2ProcessFailedEventHandler>(handler);
        token->value = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        navigation_handler = ComPtr<ICoreWebView2NavigationCompletedEventHandler>(handler);
        token->value = 4;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
        download_handler = ComPtr<ICoreWebView2DownloadStartingEventHandler>(handler);
        token->value = 5;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        new_window_handler = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>(handler);
        token->value = 6;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        title_handler = ComPtr<ICoreWebView2DocumentTitleChangedEventHandler>(handler);
        token->value = 7;
        return S_OK;
    }
    // Changing title tells nobody; a test sets it and then invokes title_handler, whose code can
    // read the new title here.
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* value) override {
        *value = co_task_copy(title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        close_handler = ComPtr<ICoreWebView2WindowCloseRequestedEventHandler>(handler);
        token->value = 8;
        return S_OK;
    }
    // Counted apart from loads, so a reload is not mistaken for a navigation. No event follows it.
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++reloads;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Kept for inspection only. Nothing matches a request against the filters, so
        // request_handler receives whatever arguments a test passes, even for an address the
        // backend did not ask to see.
        filters.emplace_back(uri, context);
        return S_OK;
    }

private:
    // Completion handlers of scripts added but not yet confirmed, oldest first; confirm_scripts
    // empties it.
    std::vector<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>> unconfirmed_;
};

class FakeController final : public Fake<ICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                                         ICoreWebView2Controller3> {
public:
    FakeWebView web_view;
    // This and the next two fields are empty until the backend puts a value, so a test can tell
    // "never set" from FALSE or an empty rectangle.
    std::optional<BOOL> external_drop;
    std::optional<BOOL> visible;
    std::optional<RECT> bounds;
    // Lets the web view see the visibility at the time of a suspend. The pointer goes into this
    // very object, so a copied or moved controller would leave its web view watching the old one;
    // a controller has to stay where it was made.
    FakeController() { web_view.controller_visible = &visible; }
    int focus_moves = 0;
    bool closed = false;
    double zoom = 1.0;
    ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> key_handler;
    ComPtr<ICoreWebView2FocusChangedEventHandler> got_focus_handler;

    // The web view takes the keyboard focus, and says so.
    void take_focus() { got_focus_handler->Invoke(this, nullptr); }

    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    // Counts the request and ignores the reason. Focus is not reported back from here; a test
    // calls take_focus to play that part.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        ++focus_moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Only sets the flag. The web view inside stays usable and keeps its records, so a test can
    // still check what was asked of it before or after the close.
    HRESULT STDMETHODCALLTYPE Close() override {
        closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        *value = &web_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        external_drop = allow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override {
        *value = zoom;
        return S_OK;
    }
    // Stored as given, with no limits applied, and read back by get_ZoomFactor, so stepping the
    // zoom up or down works from the last value put. The start is 1.0.
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
        zoom = value;
        return S_OK;
    }
    // The token is left unwritten here and in add_GotFocus, so its value after either call means
    // nothing.
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken*) override {
        key_handler = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                           EventRegistrationToken*) override {
        got_focus_handler = ComPtr<ICoreWebView2FocusChangedEventHandler>(handler);
        return S_OK;
    }
};

// A key the page would get, as the web view offers it to the window first.
class FakeKeyArgs final : public Fake<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    FakeKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
    // Stays FALSE unless the handler puts it, so after invoking key_handler a test reads here
    // whether the window took the key or left it to the page.
    BOOL handled = FALSE;
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
};

// The interface asks for no methods beyond those of IUnknown, so this is a plain record that
// CreateWebResourceResponse fills in.
class FakeResponse final : public Fake<ICoreWebView2WebResourceResponse> {
public:
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
public:
    // A deque, because adding at its end leaves earlier elements where they are. Pointers to
    // responses and controllers are handed to the backend, and a vector would move them as it
    // grew.
    std::deque<FakeResponse> responses;  // every response made, in order
    bool makes_controllers = false;        // else it refuses to
    std::deque<FakeController> controllers;  // every controller made, in order

    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // On refusal the handler is not invoked; the error code is the only sign the caller gets.
        if (!makes_controllers || !handler) return E_NOTIMPL;
        // The handler runs before this method returns, with a controller that the environment goes
        // on owning.
        handler->Invoke(S_OK, &controllers.emplace_back());
        return S_OK;
    }
    // The content is drained into body at once, so the backend's stream is at its end afterwards
    // and a test needs only the record. Content, reason and headers must not be null.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        auto& made = responses.emplace_back();
        made.status = status;
        made.reason = reason;
        made.headers = headers;
        made.body = read_all(content);
        *response = &made;
        return S_OK;
    }
};

class FakeRequest final : public Fake<ICoreWebView2WebResourceRequest> {
public:
    explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_task_copy(uri_);
        return S_OK;
    }

private:
    std::wstring uri_;
};

class FakeRequestArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeRequestArgs(std::wstring uri) : request_(std::move(uri)) {}
    // Null until the backend puts a response, so null after the handler ran means the request was
    // left to the web view. The pointer is not counted: a response made by FakeEnvironment lives
    // in its deque, and that environment must still exist when a test reads it.
    ICoreWebView2WebResourceResponse* response = nullptr;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = &request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        response = value;
        return S_OK;
    }

private:
    FakeRequest request_;
};

// A message as the web view reports it: the sending document's address and
// what the page posted, a string unless it posted something else.
class FakeProcessFailedArgs final : public Fake<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// A finished navigation; with an HTTP status, as a runtime that knows the second version of the arguments.
class FakeNavigationArgs final
    : public Fake<ICoreWebView2NavigationCompletedEventArgs2, ICoreWebView2NavigationCompletedEventArgs> {
public:
    // The three values are reported exactly as given and none is derived from another, so a test
    // has to pass a combination that makes sense, such as success false with status 404. Without
    // an HTTP status, get_HttpStatusCode gives 0.
    FakeNavigationArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status = 0)
        : success_(success), status_(status), http_status_(http_status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
        *status = http_status_;
        return S_OK;
    }

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    int http_status_;
};

// One download as the web view runs it: a test moves it from state to state.
class FakeDownload final : public Fake<ICoreWebView2DownloadOperation> {
public:
    explicit FakeDownload(std::wstring uri) : uri_(std::move(uri)) {}
    // Stays empty until a path is put through FakeDownloadArgs or a test sets it; the path merely
    // suggested there is not copied over.
    std::wstring result_path;  // where the web view says the file is
    ComPtr<ICoreWebView2StateChangedEventHandler> state_handler;

    // The download goes to `state`, and the web view says so.
    void change(COREWEBVIEW2_DOWNLOAD_STATE state,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE) {
        // State and reason are stored before the handler is invoked, because it learns of the
        // change by calling get_State and get_InterruptReason on the sender. A change made without
        // a reason resets it, so an interruption's reason does not linger once the download moves
        // on.
        state_ = state;
        reason_ = reason;
        // Without a registered handler the state still changes, only unannounced, so a test can
        // set up a download before the backend listens.
        if (state_handler) state_handler->Invoke(this, nullptr);
    }

    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        state_handler = ComPtr<ICoreWebView2StateChangedEventHandler>(handler);
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_task_copy(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        *path = co_task_copy(result_path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
        *reason = reason_;
        return S_OK;
    }

private:
    std::wstring uri_;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

// A download about to start: the path the web view suggests, and what the backend made of it.
class FakeDownloadArgs final : public Fake<ICoreWebView2DownloadStartingEventArgs> {
public:
    // The suggested path goes only into result_path; download gets just the address and starts in
    // progress.
    FakeDownloadArgs(std::wstring suggested_path, std::wstring uri)
        : download(std::move(uri)), result_path(std::move(suggested_path)) {}
    FakeDownload download;
    std::wstring result_path;
    bool cancelled = false;
    std::optional<BOOL> handled;  // never put: the web view's own bubble stays

    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        *operation = &download;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // Cancelling is only noted here: the download's state stays as it was and no state change
        // is reported.
        cancelled = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        *path = co_task_copy(result_path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        // Both copies are updated, so the path the backend chose is what get_ResultFilePath later
        // gives on the arguments and on the download alike.
        result_path = path;
        download.result_path = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

class FakeMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // Passing no text stands for a page that posted something other than a string. The text is
    // UTF-8 and is converted when it is read.
    FakeMessageArgs(std::wstring document, std::optional<std::string> text)
        : document_(std::move(document)), text_(std::move(text)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = co_task_copy(document_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        // The web view answers the same way for a message that is not a string. The out pointer is
        // left unwritten, so the caller must check the result before touching it.
        if (!text_) return E_INVALIDARG;
        *text = co_task_copy(to_utf16(*text_));
        return S_OK;
    }

private:
    std::wstring document_;
    std::optional<std::string> text_;
};

}  // namespace selvaro::shell::win32::fakes
