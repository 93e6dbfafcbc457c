#pragma once

// Finding the system web view on this machine and starting its environment,
// the one of the process that every window's web view is made from.
//
// The platform's documented way to start it is its loader, WebView2Loader.dll,
// which a program ships beside its executable: the loader's entry point
// CreateCoreWebView2EnvironmentWithOptions finds the installed runtime and
// starts it. The program uses that loader when it lies beside the executable.
//
// Otherwise the program finds the installed runtime itself, from the
// registration the platform documents for telling whether the runtime is
// installed: the values "pv" (its version) and "location" (its folder) of the
// runtime's client key, per machine (HKLM, under WOW6432Node on 64-bit
// Windows) or per user (HKCU); a version that is missing, empty or 0.0.0.0
// means that none is installed there. It then starts the runtime through the
// entry point of the runtime's own client library,
// <location>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll, which is
// what the loader does. That entry point is not in the platform's
// documentation; its form here is the one the loader is known to call.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "selvaro/result.h"
#include "shell/win32/com.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

// Where the runtime's registration is looked for, in order.
struct RuntimeRegistration {
    HKEY root;
    const wchar_t* key;
};
std::span<const RuntimeRegistration> runtime_registrations();

struct InstalledRuntime {
    std::wstring version;   // "pv", e.g. 120.0.2210.91
    std::wstring location;  // the folder holding one folder per version
};

// The first registration in `where` that names an installed runtime.
std::optional<InstalledRuntime> find_installed_runtime(
    std::span<const RuntimeRegistration> where = runtime_registrations());

// The program's own folder for what it keeps per user on this machine:
// %LOCALAPPDATA%\<identifier>. The identifier is a plain name (letters,
// digits, ".", "-", "_"), never a path.
Result<std::wstring> program_data_folder(std::string_view identifier);

// Where the web view keeps the program's browsing data: EBWebView in that folder.
Result<std::wstring> user_data_folder(std::string_view identifier);

// Why a window has no web view.
enum class WebViewProblem {
    RuntimeMissing,  // no runtime is installed: the user has to install it
    StartFailed,     // a runtime is there, but it did not start
};

// Starts the environment, reporting to `handler`; returns the entry point's own result.
using EnvironmentStart = std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

// How this machine's environment is started, keeping its browsing data in
// user_data_folder, which the start makes if it must: through the loader
// beside the executable, else through the installed runtime; nothing when
// neither is there. A library it loads stays loaded until the process ends:
// the environment's objects live in it.
std::optional<EnvironmentStart> find_environment_start(const std::wstring& user_data_folder);

using EnvironmentResult = std::expected<ComPtr<ICoreWebView2Environment>, WebViewProblem>;

// The environment of the process, started when the first window asks for it.
// Used on the event-loop thread only.
class WebViewEnvironment {
public:
    explicit WebViewEnvironment(std::function<std::optional<EnvironmentStart>()> find_start);

    // Calls ready once, with the environment or the reason there is none: at
    // once when that is settled, otherwise from the message loop when it is.
    void when_ready(std::function<void(const EnvironmentResult&)> ready);
    // The browser process of `lost` exited: the next when_ready starts a new
    // environment. Every window reports the loss; only the first one counts.
    void forget(ICoreWebView2Environment* lost);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace selvaro::shell::win32
