/*
 * Picks one of two ways to start the browser environment and shares the result among the callers
 * that ask for it. find_environment_start loads a library and returns a closure; no environment
 * starts until that closure runs. when_ready runs it for the first caller, and State queues
 * callers until settle passes them the outcome. The completion handler holds State weakly, so an
 * answer that arrives after the WebViewEnvironment is gone is dropped.
 */
#include "shell/win32/webview_runtime.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

// Order decides: the first usable entry wins, so a per-machine runtime is preferred to a per-user
// one.
const RuntimeRegistration Registrations[] = {
    {HKEY_LOCAL_MACHINE,
     L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
};

constexpr wchar_t LoaderName[] = L"WebView2Loader.dll";
// Appended to <location>\<version>. A 32-bit process cannot load this x64 library, so there
// load_entry returns null and only the loader can serve.
constexpr wchar_t RuntimeClientPath[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The loader's documented answer when it finds no runtime.
constexpr HRESULT NoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

using LoaderEntry = HRESULT(STDAPICALLTYPE*)(LPCWSTR browser_folder, LPCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The runtime's own entry point: whether to join an environment already
// running with the same data folder, the kind of runtime (0: installed),
// the data folder, the options and the handler.
using RuntimeEntry = HRESULT(STDAPICALLTYPE*)(bool join_running, int runtime_kind, LPCWSTR user_data_folder,
                                              IUnknown* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Asks for the size first, then reads. A missing value, one of another type, or one that outgrew
// the buffer between the two calls gives nullopt.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // The size is in bytes and counts the terminator: "1.2" reports 8 bytes, which makes 4
    // characters, cut to 3 below.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    text.resize(std::wcslen(text.c_str()));
    return text;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives the folder without a trailing separator, or an empty string on failure, which makes
// find_environment_start skip the loader.
std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit is truncated and the buffer's size is returned, so only a
        // smaller length means a whole path. Otherwise the buffer doubles: 260, 520, 1040.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// Loaded by its full path; the libraries it needs are looked for beside it.
template <typename Entry>
Entry load_entry(const std::wstring& library, const char* name) {
    if (!is_file(library)) return nullptr;
    // This flag is defined for absolute paths only.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return nullptr;
    FARPROC entry = GetProcAddress(module, name);
    if (!entry) {
        FreeLibrary(module);
        return nullptr;
    }
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(entry));
}

// Options for the runtime's entry point, which wants to be told the version
// the program needs: the version found, as no other can be more fitting.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    static ComPtr<ICoreWebView2EnvironmentOptions> make(std::wstring target_version) {
        return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(target_version)));
    }

    // The getters for arguments and language return an empty string, and the setters refuse: the
    // options are fixed once made.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(L"", value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    explicit EnvironmentOptions(std::wstring target_version) : target_version_(std::move(target_version)) {}
    ~EnvironmentOptions() override = default;

    // A COM string getter gives the caller memory of its own to free, so each call makes a new
    // copy, even of an empty text.
    static HRESULT copy(std::wstring_view text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = co_task_copy(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    const std::wstring target_version_;
};

// The data folder is made when the web view is started, not before: a
// machine without the runtime is left as it was.
void make_folder(const std::wstring& folder) { (void)SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr); }

// The identifier becomes a single folder name. "." and ".." consist of allowed characters, so they
// need their own test; "a\b" fails on the backslash.
bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char holding a non-ASCII byte
        // can have.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

}  // namespace

std::span<const RuntimeRegistration> runtime_registrations() { return Registrations; }

std::optional<InstalledRuntime> find_installed_runtime(std::span<const RuntimeRegistration> where) {
    for (const auto& registration : where) {
        auto version = registry_text(registration.root, registration.key, L"pv");
        if (!version || version->empty() || *version == L"0.0.0.0") continue;
        auto location = registry_text(registration.root, registration.key, L"location");
        if (!location || location->empty()) continue;
        return InstalledRuntime{std::move(*version), std::move(*location)};
    }
    return std::nullopt;
}

Result<std::wstring> program_data_folder(std::string_view identifier) {
    if (!is_plain_name(identifier)) return fail("not a plain application identifier: " + std::string(identifier));
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    // The system's buffer has to be freed even when the call fails, so it gets its owner before
    // the result is checked.
    CoTaskString owner;
    *owner.put() = local;
    if (FAILED(found) || owner.view().empty()) return fail("the local application data folder is unknown");
    return std::wstring(owner.view()) + L"\\" + to_utf16(identifier);
}

Result<std::wstring> user_data_folder(std::string_view identifier) {
    auto folder = program_data_folder(identifier);
    if (folder) *folder += L"\\EBWebView";
    return folder;
}

std::optional<EnvironmentStart> find_environment_start(const std::wstring& user_data_folder) {
    if (const std::wstring beside = executable_folder(); !beside.empty()) {
        // A loader found here settles the choice: if it later fails to start, its error is
        // reported and the registry is not tried. The closure copies the folder because it
        // outlives the argument.
        if (auto loader =
                load_entry<LoaderEntry>(beside + L"\\" + LoaderName, "CreateCoreWebView2EnvironmentWithOptions"))
            return EnvironmentStart([loader, user_data_folder](auto* handler) {
                make_folder(user_data_folder);
                // The null folder makes the loader search for the installed runtime; the null
                // options mean defaults.
                return loader(nullptr, user_data_folder.c_str(), nullptr, handler);
            });
    }
    const auto runtime = find_installed_runtime();
    if (!runtime) return std::nullopt;
    const std::wstring client = runtime->location + L"\\" + runtime->version + L"\\" + RuntimeClientPath;
    auto entry = load_entry<RuntimeEntry>(client, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!entry) return std::nullopt;
    return EnvironmentStart([entry, user_data_folder, version = runtime->version](auto* handler) {
        make_folder(user_data_folder);
        const auto options = EnvironmentOptions::make(version);
        return entry(true, 0, user_data_folder.c_str(), options.get(), handler);
    });
}

// Neither started nor result: not asked yet. Started without result: callers wait. With a result:
// callers are answered at once.
struct WebViewEnvironment::State {
    std::function<std::optional<EnvironmentStart>()> find_start;
    bool started = false;
    std::optional<EnvironmentResult> result;
    std::vector<std::function<void(const EnvironmentResult&)>> waiting;

    // The first outcome stands, as one start can report both through the handler and through its
    // return value. The result is stored before the callbacks run, so a when_ready call made
    // inside one is answered directly instead of joining the list.
    void settle(EnvironmentResult outcome) {
        if (result) return;
        result = std::move(outcome);
        for (const auto& ready : std::exchange(waiting, {})) ready(*result);
    }
};

namespace {

// Only the file-not-found code means a missing runtime; any other error, E_POINTER included, is
// StartFailed.
EnvironmentResult failed_with(HRESULT error) {
    return std::unexpected(error == NoRuntime ? WebViewProblem::RuntimeMissing : WebViewProblem::StartFailed);
}

}  // namespace

WebViewEnvironment::WebViewEnvironment(std::function<std::optional<EnvironmentStart>()> find_start)
    : state_(std::make_shared<State>()) {
    state_->find_start = std::move(find_start);
}

void WebViewEnvironment::forget(ICoreWebView2Environment* lost) {
    // Comparing pointers ignores a late report about an environment already replaced. A stored
    // failure is not cleared either, so later callers receive it again.
    if (!state_->result || !state_->result->has_value() || (*state_->result)->get() != lost) return;
    state_->result.reset();
    // Left true, this would make the next when_ready queue its callback without starting anything.
    state_->started = false;
}

void WebViewEnvironment::when_ready(std::function<void(const EnvironmentResult&)> ready) {
    if (state_->result) return ready(*state_->result);
    // Queued before the start, because a start that fails immediately settles within this call and
    // must find the callback in the list.
    state_->waiting.push_back(std::move(ready));
    if (std::exchange(state_->started, true)) return;

    // An empty find_start counts as finding nothing; calling it would throw.
    const auto start = state_->find_start ? state_->find_start() : std::nullopt;
    if (!start) return state_->settle(std::unexpected(WebViewProblem::RuntimeMissing));
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [weak = std::weak_ptr<State>(state_)](HRESULT error, ICoreWebView2Environment* environment) {
            if (const auto state = weak.lock()) {
                // Success without an environment is treated as a failed start.
                if (FAILED(error) || !environment)
                    state->settle(failed_with(FAILED(error) ? error : E_POINTER));
                else
                    state->settle(ComPtr<ICoreWebView2Environment>(environment));
            }
            return S_OK;
        });
    // An entry point that fails directly may never call the handler, so its return value has to
    // settle the waiting callers too.
    if (const HRESULT started = (*start)(handler.get()); FAILED(started)) state_->settle(failed_with(started));
}

}  // namespace selvaro::shell::win32
