/*
 * Lets C++ code call the runtime's web view objects, and be called by them, through matching
 * vtables and interface ids. An environment makes a controller, the controller gives its
 * ICoreWebView2, and from there come the settings, the events and, by QueryInterface, the later
 * versions. Asynchronous calls and events take a handler interface with a single Invoke, which the
 * backend implements; event arguments arrive there and carry the answer back through their put_
 * methods. A base must be defined before the interface that derives from it, because the derived
 * methods are appended to the base's table.
 */
#pragma once

// The system web view's COM interfaces, as far as the Windows backend uses
// them, declared here from the platform's public API reference.
//
// Layout: every interface lists all its methods in the documented vtable
// order, after IUnknown's three; a later version of an interface is an
// interface of its own that derives from it. A method in the wrong place
// calls another method of the runtime, so the unit tests (web_view_test)
// check the slot of every method the backend calls.
//
// Methods the backend calls are pure. Those it never calls keep their place
// with a body that answers E_NOTIMPL, so that test doubles implement only what
// is used; the runtime's own objects are not affected, their calls go through
// the runtime's table.

#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

namespace selvaro::shell::win32 {

// An add_ method fills it in, and the matching remove_ takes it by value, so its size of 8 bytes
// is part of the call. The remove_ methods below are all among those the backend never calls: a
// handler it adds stays registered for the life of the object it was added to.
struct EventRegistrationToken {
    __int64 value;
};

// Only the value that matches every kind of resource is declared, so a filter added with it
// selects by address alone. The fixed int type gives the parameter the width the runtime expects,
// whatever enumerators are listed.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// NEXT and PREVIOUS stand for tabbing into the page from the control before or behind it, so the
// page can pick its first or last element. PROGRAMMATIC carries no direction and suits focus that
// is handed over by code.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The SYSTEM kinds are for keys pressed together with Alt, as with WM_SYSKEYDOWN. Ctrl with +
// therefore arrives as KEY_DOWN, and later as KEY_UP; code that does not check the kind would act
// twice on one press.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The unpacked form of a key message's lParam. UINT32 and BOOL are 4 bytes each, so the six fields
// take 24 bytes, and the runtime writes all of them when it is asked for the status.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// These enums have no enumerators because they appear only in parameter lists of methods the
// backend never calls. The fixed int type makes each a complete type, so it can still be passed by
// value with the right width.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {};
enum COREWEBVIEW2_BOUNDS_MODE : int {};
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : int {};
enum COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT : int {};
enum COREWEBVIEW2_FAVICON_IMAGE_FORMAT : int {};
enum COREWEBVIEW2_PRINT_DIALOG_KIND : int {};
enum COREWEBVIEW2_SHARED_BUFFER_ACCESS : int {};

// How much memory a web view's processes aim to use; low gives back caches
// and trims what the page does not need at the moment. The page keeps running.
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : int {
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};

// Where a download stands. An interrupted one may still be resumed.
enum COREWEBVIEW2_DOWNLOAD_STATE : int {
    // Read with get_State when a StateChanged event comes. INTERRUPTED does not say whether the
    // user stopped the download or something failed; get_InterruptReason tells these apart.
    COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
    COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
    COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// Why a download was interrupted.
enum COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON : int {
    // The numbers fall into ranges: 1 to 11 concern the file, 12 to 16 the network, 17 to 25 the
    // server, 26 to 28 the user, and 29 the download process itself. So 3 is a full disk and 26 a
    // download the user cancelled. The runtime hands back the bare number, so each name must keep
    // its value; a shifted one would report the wrong cause without any error.
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE = 0,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED = 1,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED = 2,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE = 3,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG = 4,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE = 5,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS = 6,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR = 7,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY = 8,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED = 9,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT = 10,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH = 11,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED = 12,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT = 13,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED = 14,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN = 15,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST = 16,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED = 17,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE = 18,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT = 19,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED = 20,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM = 21,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN = 22,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE = 23,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH = 24,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT = 25,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED = 26,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN = 27,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED = 28,
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED = 29,
};

// Four single bytes with alpha first: 255, 16, 32, 48 is an opaque colour with red 16, green 32
// and blue 48. A COLORREF keeps red in its lowest byte and has no alpha, so a Win32 colour has to
// be taken apart, not copied over.
struct COREWEBVIEW2_COLOR {
    BYTE A, R, G, B;
};

// Declared ahead because the interfaces name each other: a controller returns the web view, and
// the handlers receive it as the sender. A pointer to an incomplete type is enough for a
// signature; calling through it needs the full definition further down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// Interfaces the backend never uses, named only by methods it never calls.
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2MoveFocusRequestedEventHandler;
// This handler is defined in full further down, where add_NavigationCompleted takes it. The same
// holds for the process-failed and try-suspend handlers and for the web resource request, which
// also stand in this list; here they are only made known as names.
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2BasicAuthenticationRequestedEventHandler;
struct ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2FaviconChangedEventHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2GetFaviconCompletedHandler;
struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler;
struct ICoreWebView2PrintCompletedHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2PrintToPdfStreamCompletedHandler;
struct ICoreWebView2Profile;
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler;
struct ICoreWebView2SharedBuffer;
struct ICoreWebView2StatusBarTextChangedEventHandler;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2BytesReceivedChangedEventHandler;
struct ICoreWebView2EstimatedEndTimeChangedEventHandler;

// ---- completion and event handlers, implemented by the backend -------------------

struct ICoreWebView2TrySuspendCompletedHandler : IUnknown {
    // The id by which QueryInterface recognises the interface, split into the usual GUID fields. A
    // static constexpr member takes no room in the object or its table, so it does not disturb the
    // layout. A handler object has to answer for this id and for IUnknown's; with a wrong digit
    // the query fails although the code compiles.
    static constexpr IID iid{0x00f206a7, 0x9d17, 0x4605, {0x91, 0xf6, 0x4e, 0x8e, 0x4d, 0xe1, 0x92, 0xe3}};
    // There are two results to check: error tells whether the attempt itself failed, and suspended
    // whether the page now rests. Success with FALSE is a refusal, after which the page runs on.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, BOOL suspended) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr IID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    // The environment is of use only when error is a success code. It is an in-parameter, so its
    // reference is the caller's; a handler that keeps it after returning must take a reference of
    // its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    // WebViewPanel treats a failure code and a null controller alike. It also closes a controller
    // that arrives after its panel is gone; otherwise a web view nobody uses would be left behind
    // in the content window.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr IID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    // Reports that the script is registered, not that it has run. The id would serve to remove the
    // script again, which the backend never does, so what counts here is the arrival and the error
    // code: WebView holds back its first load until the scripts are in place.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr IID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    // sender and args are borrowed for the length of the call. The text of the message has to be
    // fetched through args before Invoke returns, unless the handler takes a reference.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    // A handler that returns without calling put_Response leaves the request to take its normal
    // way. The backend never takes a deferral for this event, so a response has to be complete and
    // set before Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// A key pressed while the page has the focus, offered to the window before the page.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    static constexpr IID iid{0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) = 0;
    // This and the next two methods fill slots 5 to 7. Slots 0 to 2 belong to IUnknown and 3 and 4
    // to the two getters above, so put_Handled comes out at slot 8.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) { return E_NOTIMPL; }
    // A handled key goes no further: neither the page nor the web view sees it.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The web view gained (or lost) the keyboard focus; the event has no arguments.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
    // One handler type serves both add_GotFocus and add_LostFocus. Nothing in the call tells gain
    // from loss, so a handler knows which it hears only from the method it was added with.
    static constexpr IID iid{0x05ea24bd, 0x6452, 0x4926, {0x90, 0x14, 0x4b, 0x82, 0xb4, 0x98, 0x13, 0x5d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    static constexpr IID iid{0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
    // These arguments offer no deferral, so put_Handled has to be called before Invoke returns.
    // The key waits for that answer, which is a reason to keep the work done here short.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// Holds an event's arguments open until Complete, for an answer that comes later.
struct ICoreWebView2Deferral : IUnknown {
    static constexpr IID iid{0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
    // Belongs on every path that follows a deferral, also when the answer is a refusal: until it
    // is called, the event stays undecided and whoever raised it goes on waiting.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// What window.open asked for; a link's request asks for nothing.
struct ICoreWebView2WindowFeatures : IUnknown {
    static constexpr IID iid{0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
    // This flag and the next say whether the numbers below mean anything. Left and Top count only
    // when a position was asked for, Height and Width only when a size was.
    virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32*) { return E_NOTIMPL; }
    // Height stands before Width, in slots 7 and 8. Both take a UINT32 pointer, so exchanging the
    // two lines would still compile, and a pop-up asked for as 400 wide and 300 high would be read
    // as 300 wide and 400 high.
    virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL*) { return E_NOTIMPL; }
};

// A page asks for a new browsing context: a link for a new window, or window.open.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    // As with the other LPWSTR results of these interfaces, the string is allocated for the
    // caller, who frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The web view the new context is loaded into, in place of one of the runtime's own windows.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
    // Not called, but it holds slot 5: put_NewWindow is at 4 and put_Handled at 6. Unlike in most
    // pairs of these interfaces, the put_ method comes before the get_ method here, twice in a
    // row.
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) { return E_NOTIMPL; }
    // Handled without a new window: nothing opens, and window.open returns null.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) { return E_NOTIMPL; }
    // TRUE when the request came from something the user did, such as a click; FALSE when a script
    // asked of its own accord. This is what lets an answer treat the two differently.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
    // Needed when the pop-up's web view does not exist yet. Its controller is made asynchronously,
    // so put_NewWindow can only follow after Invoke has returned; the deferral keeps the request
    // open until then, and Complete comes after put_NewWindow.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr IID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    // If the handler neither supplies a window nor marks the request as handled, the runtime opens
    // a window of its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The page's title changed, or the page asked to close its window (window.close() of a pop-up).
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    // The new title is not in the arguments; the handler reads it from the sender with
    // get_DocumentTitle.
    static constexpr IID iid{0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    // Its Invoke has the same signature as the title handler's, so a mix-up of the two is noticed
    // only through this id. The event is a request: the host has to close the window itself.
    static constexpr IID iid{0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2DownloadStartingEventArgs;
// A page started a download; the handler may say where the file goes.
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    static constexpr IID iid{0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
    // The arguments decide about the download as long as the handler runs. The backend never takes
    // their deferral, so the path or the cancellation must be settled before Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

struct ICoreWebView2DownloadOperation;
// A download changed its state; the event has no arguments.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
    static constexpr IID iid{0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};
    // The sender is the download itself, so a handler can read the new state, the path and the
    // reason from it without looking the download up.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

// Options for a new environment; the backend implements it for the runtime's
// own entry point. Strings handed out are the caller's, to free with CoTaskMemFree.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Here the roles are turned round: the backend supplies the object and the runtime calls it.
    // All eight methods are therefore pure and need a real body. A getter must hand out a fresh
    // copy on each call, since the receiver frees what it gets.
    static constexpr IID iid{0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // Names the runtime version the program needs at least. With an older runtime installed,
    // making the environment fails, which is clearer than a method that turns out to be missing
    // later.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// ---- the runtime's objects -----------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID iid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    // A success code means only that the work has begun; the controller, or the failure, comes
    // through the handler. A failure code returned here has to be dealt with by the caller on the
    // spot, as WebViewPanel does by showing its message.
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // headers: "Name: value" lines separated by CR LF.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // The backend's two calls sit in slots 3 and 4. This method and the two after it fill 5 to 7,
    // so a later version of the environment, if one is ever declared here, would begin at slot 8.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) { return E_NOTIMPL; }
};

// The host's side of a web view: where it sits in the parent window, whether it is shown, its zoom
// and its focus. What concerns the page itself is on the ICoreWebView2 that get_CoreWebView2
// returns.
struct ICoreWebView2Controller : IUnknown {
    static constexpr IID iid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) { return E_NOTIMPL; }
    // The web view does not follow the parent window by itself; the host reports hiding and
    // showing here. FALSE is also the condition for TrySuspend, so hiding comes first and
    // suspending second.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) { return E_NOTIMPL; }
    // Relative to the parent's client area. The backend never changes the bounds mode, so the
    // numbers are raw pixels and not scaled ones. The RECT goes by value, as in the runtime's own
    // signature; a pointer in its place would be read as coordinates.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // A factor, not a percentage: 1.0 is the normal size and 1.25 is 125 percent.
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                            EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) { return E_NOTIMPL; }
    // Slot 11, the last of three unused ones after put_ZoomFactor at 8. MoveFocus follows at 12.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                             EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) { return E_NOTIMPL; }
    // From slot 13 on, add_ and remove_ methods alternate. The backend uses two of them, this one
    // at 15 and add_AcceleratorKeyPressed at 19; the unused pair for the lost focus lies between,
    // at 17 and 18.
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) { return E_NOTIMPL; }
    // A child window gets no move message when its top-level window is dragged, because its place
    // within the parent is unchanged. The host passes the news on here, so that drop-down lists
    // and other pop-ups placed in screen coordinates stay with the page.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the web view for good, and calls on it fail from then on, so it comes last. The owner
    // calls it explicitly, as the panel does for a controller that comes too late.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Returns a counted reference, as COM out-parameters do, which the caller has to release. It
    // is slot 25, the last of the controller's first version.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// Nothing of this version is called. Its two methods take slots 26 and 27, so that the next
// version starts at 28; leaving them out would move every later method up by two.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    static constexpr IID iid{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) { return E_NOTIMPL; }
};

// Eight more places, slots 28 to 35. The backend leaves scale detection and the bounds mode as the
// runtime sets them.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    static constexpr IID iid{0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
    virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler*,
                                                                    EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE) { return E_NOTIMPL; }
};

// Whether files dragged in from outside may be dropped on the web view.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    // Asked for with QueryInterface on the controller, since an older runtime may not have it; a
    // cast would not notice that and would call past the end of the table. The getter is slot 36
    // and put_AllowExternalDrop slot 37.
    static constexpr IID iid{0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
};

// Properties come in pairs, the getter at an odd slot and the setter at the even one after it. The
// four setters in use are at 6, 12, 16 and 18. A changed setting takes effect with the next
// top-level navigation, so the settings belong before the first load.
struct ICoreWebView2Settings : IUnknown {
    static constexpr IID iid{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) { return E_NOTIMPL; }
    // Governs both directions of the bridge: messages the page posts to the host and those the
    // host posts to the page. With FALSE at the time a document loads, neither arrives.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) { return E_NOTIMPL; }
    // Concerns native objects offered to scripts by AddHostObjectToScript, which the backend never
    // calls. The page talks to the shell through web messages instead.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    // Zooming with Ctrl and the mouse wheel or Ctrl with +, - and 0.
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) { return E_NOTIMPL; }
};

// The kind decides how much is lost. With 0 the browser process is gone, and every web view of the
// environment with it, so a new environment is needed; WebViewPanel does that when it hears of a
// lost engine. With 1 or 2 only the page's renderer is affected and the web view can load again.
// At 2 nothing has exited: the process merely does not respond, and may yet recover.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Statuses 1 to 5 concern certificates, and 6 to 13 mostly a server that could not be reached or a
// connection that broke. 14 is not a fault of the server: it can also arise when one navigation is
// overtaken by another. 17 and 18 ask for credentials, of the server and of a proxy. An HTTP
// status such as 404 is not among these values and has to be read separately.
enum COREWEBVIEW2_WEB_ERROR_STATUS {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr IID iid{0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr IID iid{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    // The kind has to be read from args before anything is done with the sender. When the browser
    // process has exited, the sender is a dead web view and can only be replaced, not reloaded.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr IID iid{0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    // FALSE also when the server did answer but with an error such as 404. To tell that from a
    // server never reached, the web error status is not enough and the HTTP status is needed too.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) { return E_NOTIMPL; }
};

// Queried from the arguments inside Invoke. A runtime without this version answers E_NOINTERFACE,
// so the caller needs a value to fall back on; failure_of takes 0 for a server that did not
// answer. The new method lies at slot 6, behind the three of the first version.
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
    static constexpr IID iid{0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
    // 0 when no answer came from a server.
    virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID iid{0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// The first version of the web view has 58 methods, in slots 3 to 60. Those the backend calls lie
// between 3 (get_Settings) and 59 (add_WindowCloseRequested), with the unused ones in between
// holding the distances.
struct ICoreWebView2 : IUnknown {
    static constexpr IID iid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // The address of the top-level document.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns once the load has been asked for; how it ends is told by NavigationCompleted. The
    // address needs its scheme: a bare host name is refused with E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    // First of nine unused places, slots 6 to 14: this method and four event pairs. They bring
    // add_NavigationCompleted to slot 15.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                             EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                                         EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                        EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                         EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) { return E_NOTIMPL; }
    // Four unused event pairs, slots 17 to 24, bring add_ProcessFailed to 25. The frame events
    // share their handler types with those of the top-level document, so a handler given to the
    // wrong add_ method would compile and then hear of frames only.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                                  EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                                   EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                              EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                              EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) { return E_NOTIMPL; }
    // Tells of the web view's processes, not of pages that fail to load; those come through
    // NavigationCompleted. The kind in the arguments separates a lost page from a lost engine.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) { return E_NOTIMPL; }
    // Runs the script in every new document before the document's own scripts.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    // Slots 28 to 30 are unused and lead up to Reload at 31. Scripts stay registered for the web
    // view's life; they are not taken back one by one.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                                     ICoreWebView2CapturePreviewCompletedHandler*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // Posts to the top-level document, where it arrives as a "message" event
    // of window.chrome.webview whose data is the parsed JSON.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    // The two directions of the bridge use different forms: the backend posts JSON, through the
    // method above, but takes what the page posts as a string, with TryGetWebMessageAsString.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) { return E_NOTIMPL; }
    // Messages the top-level document posts with window.chrome.webview.postMessage.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    // The first of nine unused slots, 35 to 43, before add_NewWindowRequested at 44. None of them
    // may be dropped, however unrelated they look to the backend.
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE GoBack() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE GoForward() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                                       ICoreWebView2DevToolsProtocolEventReceiver**) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE Stop() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) { return E_NOTIMPL; }
    // Slot 46. The event only says that the title changed; get_DocumentTitle at slot 48 gives the
    // text, with the unused remove_ method between the two.
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // First of six unused slots, 49 to 54; the next method called is add_WebResourceRequested at
    // 55. VARIANT in this signature comes from oaidl.h.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) { return E_NOTIMPL; }
    // Requests that match a filter (AddWebResourceRequestedFilter) are offered
    // to the handler before anything goes to the network.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) { return E_NOTIMPL; }
    // uri: a pattern in which "*" stands for any run of characters.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    // Slot 58. A handler for requests needs both of the methods before it, the event at 55 and a
    // filter at 57: with no filter added, the event does not fire.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
        return E_NOTIMPL;
    }
    // Without a handler, a window.close() from the page has no effect on the host's window, since
    // the web view does not own it.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    // Slot 60, the last of the first version. Version 2 goes on at 61.
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) { return E_NOTIMPL; }
};

// The later versions of the web view, up to the one the backend queries
// (_19); the ones between are declared for their places in the table only.
#define SELVARO_UNUSED(signature) \
    virtual HRESULT STDMETHODCALLTYPE signature { return E_NOTIMPL; }
// Takes two slots, add_ first and remove_ second, and pastes the event's name into both:
// FrameCreated becomes add_FrameCreated and remove_FrameCreated. Commas within a signature do no
// harm, since they stand inside its own parentheses. Both macros are undefined after version 18,
// so they do not reach files that include this one.
#define SELVARO_UNUSED_EVENT(name, Handler)                                         \
    SELVARO_UNUSED(add_##name(Handler*, EventRegistrationToken*)) \
    SELVARO_UNUSED(remove_##name(EventRegistrationToken))

// Seven places, slots 61 to 67. There is no iid here, and ICoreWebView2_2::iid would still
// compile: it names the one inherited from ICoreWebView2. Whoever wants to query for this version
// has to declare its own id first. The same goes for versions 5 to 18, which inherit the id of
// version 4.
struct ICoreWebView2_2 : ICoreWebView2 {
    SELVARO_UNUSED_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
    SELVARO_UNUSED(NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*))
    SELVARO_UNUSED_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
    SELVARO_UNUSED(get_CookieManager(ICoreWebView2CookieManager**))
    SELVARO_UNUSED(get_Environment(ICoreWebView2Environment**))
};

// A hidden web view's page suspended, and resumed before it is shown again.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    // Version 3 starts at slot 68 with TrySuspend, and Resume follows at 69. It is queried
    // directly from the first version; version 2 need not be asked for on the way.
    static constexpr IID iid{0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
    // Only while the controller is invisible; the runtime may refuse it (media playing, locks held).
    virtual HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
    // The counterpart of a TrySuspend that succeeded. State of the page is kept in between, so
    // this continues the same document and does not load it again.
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    // With the two folder mappings below it, this fills slots 70 to 72.
    SELVARO_UNUSED(get_IsSuspended(BOOL*))
    SELVARO_UNUSED(SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND))
    SELVARO_UNUSED(ClearVirtualHostNameToFolderMapping(LPCWSTR))
};

// A runtime older than this version has no download-starting event.
struct ICoreWebView2_4 : ICoreWebView2_3 {
    static constexpr IID iid{0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
    // One macro line, two slots: 73 and 74. add_DownloadStarting is therefore at 75, and its
    // remove_ method at 76 ends version 4.
    SELVARO_UNUSED_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    // Before a download begins: where the file goes, whether it goes at all.
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) { return E_NOTIMPL; }
};

// Slots 77 and 78. From here to version 18 nothing is called; the structs only carry the table
// forward to version 19.
struct ICoreWebView2_5 : ICoreWebView2_4 {
    SELVARO_UNUSED_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
};

// A single method at slot 79. The chain of versions cannot skip even so small a step, for each one
// starts where its base ends.
struct ICoreWebView2_6 : ICoreWebView2_5 {
    SELVARO_UNUSED(OpenTaskManagerWindow())
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
    SELVARO_UNUSED(PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*))
};

// Seven places, slots 81 to 87: an event pair, a getter and a setter, another event pair and a
// getter.
struct ICoreWebView2_8 : ICoreWebView2_7 {
    SELVARO_UNUSED_EVENT(IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler)
    SELVARO_UNUSED(get_IsMuted(BOOL*))
    SELVARO_UNUSED(put_IsMuted(BOOL))
    SELVARO_UNUSED_EVENT(IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)
    SELVARO_UNUSED(get_IsDocumentPlayingAudio(BOOL*))
};

// Nine places, slots 88 to 96. The corner and the margin are for the runtime's own download
// bubble, which the backend leaves as it is.
struct ICoreWebView2_9 : ICoreWebView2_8 {
    SELVARO_UNUSED_EVENT(IsDefaultDownloadDialogOpenChanged,
                         ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)
    SELVARO_UNUSED(get_IsDefaultDownloadDialogOpen(BOOL*))
    SELVARO_UNUSED(OpenDefaultDownloadDialog())
    SELVARO_UNUSED(CloseDefaultDownloadDialog())
    SELVARO_UNUSED(get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*))
    SELVARO_UNUSED(put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT))
    SELVARO_UNUSED(get_DefaultDownloadDialogMargin(POINT*))
    SELVARO_UNUSED(put_DefaultDownloadDialogMargin(POINT))
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
    SELVARO_UNUSED_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
};

// Slots 99 to 101. The first is a second form of CallDevToolsProtocolMethod with a session added;
// it has a name and a place of its own and does not replace the one at slot 36.
struct ICoreWebView2_11 : ICoreWebView2_10 {
    SELVARO_UNUSED(CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR,
                                                        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*))
    SELVARO_UNUSED_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
    SELVARO_UNUSED_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler)
    SELVARO_UNUSED(get_StatusBarText(LPWSTR*))
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
    SELVARO_UNUSED(get_Profile(ICoreWebView2Profile**))
};

// Slots 106 to 108: the event pair counts as two, the method below it as one.
struct ICoreWebView2_14 : ICoreWebView2_13 {
    SELVARO_UNUSED_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler)
    SELVARO_UNUSED(ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*))
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
    SELVARO_UNUSED_EVENT(FaviconChanged, ICoreWebView2FaviconChangedEventHandler)
    SELVARO_UNUSED(get_FaviconUri(LPWSTR*))
    SELVARO_UNUSED(GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT, ICoreWebView2GetFaviconCompletedHandler*))
};

// Three single methods, slots 113 to 115; no event pair among them.
struct ICoreWebView2_16 : ICoreWebView2_15 {
    SELVARO_UNUSED(Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*))
    SELVARO_UNUSED(ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND))
    SELVARO_UNUSED(PrintToPdfStream(ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfStreamCompletedHandler*))
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
    SELVARO_UNUSED(PostSharedBufferToScript(ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR))
};

// Slots 117 and 118, the last ones filled by the macros.
struct ICoreWebView2_18 : ICoreWebView2_17 {
    SELVARO_UNUSED_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler)
};

#undef SELVARO_UNUSED_EVENT
#undef SELVARO_UNUSED

// A runtime older than this version answers E_NOINTERFACE.
struct ICoreWebView2_19 : ICoreWebView2_18 {
    // The getter is at slot 119 and put_MemoryUsageTargetLevel at 120. One place missing or added
    // anywhere in the versions before would make the call land on a neighbouring method. Lacking
    // this version costs only the memory target, so a failed query need not stop a web view from
    // working.
    static constexpr IID iid{0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
    virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*) {
        return E_NOTIMPL;
    }
    // Only sets a target and does not hide or suspend anything. A level set to low stays low until
    // it is set back, so showing the web view again needs a call of its own with NORMAL.
    virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr IID iid{0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
    // The address of the document that posted the message, as the web view knows it.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Unused, at slot 4; it keeps TryGetWebMessageAsString at 5. The JSON form would also accept
    // objects and numbers, whereas the backend's protocol takes strings.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) { return E_NOTIMPL; }
    // Fails with E_INVALIDARG when the page posted anything but a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// The backend reads nothing but the address of a request, so that is the one method a test double
// has to supply. The rest fill slots 4 to 9.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr IID iid{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) { return E_NOTIMPL; }
};

// For the backend this object is opaque: CreateWebResourceResponse makes it with content, status
// and headers complete, and put_Response hands it on. None of its methods is pure, so a test
// double only has to add IUnknown's three.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr IID iid{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream**) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) { return E_NOTIMPL; }
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    // Hands out a counted reference that the caller releases, separate from the arguments' own
    // lifetime.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) { return E_NOTIMPL; }
    // Slot 5. Setting a response answers the request in place of the network; leaving it unset
    // lets the request go on.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) { return E_NOTIMPL; }
};

// One download, from its start until it ends.
struct ICoreWebView2DownloadOperation : IUnknown {
    static constexpr IID iid{0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};
    // The progress events are unused and take slots 3 to 6, which puts add_StateChanged at 7. The
    // backend hears of a download when its state changes, not as bytes arrive.
    virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                               EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                                  EventRegistrationToken*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Five unused getters, slots 10 to 14, between get_Uri at 9 and get_ResultFilePath at 15.
    virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR*) { return E_NOTIMPL; }
    // The complete path the file has, or will have, once complete.
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) = 0;
    // Of use once get_State gives INTERRUPTED; before that there is no reason to report and the
    // value is NONE.
    virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) = 0;
    // Would stop a download that already runs, unlike put_Cancel on the starting event, which
    // keeps it from beginning. This and the next three methods, slots 18 to 21, end the table.
    virtual HRESULT STDMETHODCALLTYPE Cancel() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Pause() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Resume() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL*) { return E_NOTIMPL; }
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    static constexpr IID iid{0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
    // The same download that later raises StateChanged. The reference is counted for the caller,
    // so the object can be kept after the event's arguments are gone.
    virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) { return E_NOTIMPL; }
    // A cancelled download is never started; nothing is written.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // Where the web view would put the file: its own folder and the name it suggests.
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    // The complete path the file is to have; the web view writes it under a
    // temporary name beside it until it is complete.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
    // Slots 8 and 9 are the pair for Handled. As the backend does not set it, the web view goes on
    // showing its own bubble.
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) { return E_NOTIMPL; }
    // Handled hides the web view's own download bubble.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return E_NOTIMPL; }
    // No deferral is taken for this event. A choice that has to wait for something, such as a
    // dialog answered later, would need this method and a Complete afterwards.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) { return E_NOTIMPL; }
};

}  // namespace selvaro::shell::win32
