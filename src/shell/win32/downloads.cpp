#include "shell/win32/downloads.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <windows.h>

#include <set>
#include <string_view>
#include <utility>

#include "selvaro/download_name.h"
#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

struct Downloads::State {
    DownloadReporter report;
    FolderFinder folder;
    // The paths of downloads not yet ended, in capitals: Windows names do not tell case apart.
    std::set<std::wstring> in_progress;
};

namespace {

// One download, as its state-change handler knows it.
struct Transfer {
    std::string name;  // planned; the web view's own name for it once complete
    std::string folder;
    std::wstring key;  // its entry among the downloads in progress
};

std::wstring key_of(std::wstring path) {
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// What follows the last separator: the name of a file in a path.
std::wstring_view last_component(std::wstring_view path) {
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::wstring path_in(const std::wstring& folder, const std::string& name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + to_utf16(name);
}

// Anything under the name, or a name that cannot be looked at.
bool exists(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

const char* reason_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE: return "no reason given";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED: return "the file could not be written";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED: return "access to the file was denied";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE: return "the disk is full";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG: return "the file's path is too long";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE: return "the file is too large for the disk";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS: return "the file was found to be malicious";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR: return "a passing file system error";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY: return "a policy blocks the file";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED: return "the file's security check failed";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT: return "the file on disk is shorter than expected";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH: return "the file's contents do not match";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED: return "the network failed";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT: return "the network timed out";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED: return "the network is disconnected";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN: return "the server is down";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST: return "the request was invalid";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED: return "the server failed";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE: return "the server cannot resume";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT: return "the server has no such file";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED: return "the server refused without a login";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
            return "the server's certificate is not trusted";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN: return "the server forbids it";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE: return "the server answered strangely";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
            return "the server sent another length than it said";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
            return "the server redirected to another origin";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED: return "cancelled by the user";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN: return "the program was closing";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED: return "paused by the user";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED: return "the download process crashed";
    }
    return "an unknown reason";
}

DownloadEnd::Failure failure_of(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN: return DownloadEnd::Failure::Cancelled;
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH: return DownloadEnd::Failure::Disk;
        default: return DownloadEnd::Failure::Network;
    }
}

// The operation's state changed: a download that ended is reported. A pause
// is no end. A download the user resumes from the web view's bubble after it
// was interrupted is reported again when it ends once more.
void on_state_changed(Downloads::State& state, Transfer& transfer, ICoreWebView2DownloadOperation* operation) {
    COREWEBVIEW2_DOWNLOAD_STATE now{};
    if (!operation || FAILED(operation->get_State(&now)) || now == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    DownloadEnd end{.name = transfer.name, .folder = transfer.folder};
    if (now == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
        // The file stays as it was written: nothing downloaded is opened or run.
        CoTaskString path;
        if (SUCCEEDED(operation->get_ResultFilePath(path.put())) && !last_component(path.view()).empty())
            end.name = to_utf8(last_component(path.view()));
    } else {
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        (void)operation->get_InterruptReason(&reason);
        if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED) return;
        end.failure = failure_of(reason);
        end.detail = std::string("the web view interrupted the download: ") + reason_text(reason) + " (reason " +
                     std::to_string(static_cast<int>(reason)) + ")";
    }
    state.in_progress.erase(transfer.key);
    if (state.report) state.report(end);
}

}  // namespace

Result<std::wstring> downloads_known_folder() {
    PWSTR found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &found);
    CoTaskString owner;
    *owner.put() = found;
    if (FAILED(result) || owner.view().empty())
        return fail("the Downloads folder is unknown: " + system_error_text(static_cast<DWORD>(result)));
    return std::wstring(owner.view());
}

Downloads::Downloads(DownloadReporter report, FolderFinder folder)
    : state_(std::make_shared<State>(State{.report = std::move(report), .folder = std::move(folder)})) {}

void Downloads::starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (!args || FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
    CoTaskString suggested;
    (void)args->get_ResultFilePath(suggested.put());
    CoTaskString address;
    (void)operation->get_Uri(address.put());

    auto transfer = std::make_shared<Transfer>();
    transfer->name = download_name(to_utf8(last_component(suggested.view())), to_utf8(address.view()));
    const auto refuse = [&](std::string detail) {
        // Cancelled before it starts, nothing is written anywhere.
        (void)args->put_Cancel(TRUE);
        if (state_->report)
            state_->report(DownloadEnd{.name = transfer->name,
                                       .folder = transfer->folder,
                                       .failure = DownloadEnd::Failure::Disk,
                                       .detail = std::move(detail)});
    };

    const auto folder = state_->folder();
    if (!folder) return refuse(folder.error().message);
    transfer->folder = to_utf8(*folder);
    transfer->name = unique_download_name(transfer->name, [&](const std::string& candidate) {
        const std::wstring path = path_in(*folder, candidate);
        return exists(path) || state_->in_progress.contains(key_of(path));
    });
    const std::wstring path = path_in(*folder, transfer->name);
    if (FAILED(args->put_ResultFilePath(path.c_str()))) return refuse("the web view refused the path " + to_utf8(path));
    transfer->key = key_of(path);

    auto handler = make_handler<ICoreWebView2StateChangedEventHandler>(
        [weak = std::weak_ptr<State>(state_), transfer](ICoreWebView2DownloadOperation* sender, IUnknown*) {
            if (const auto state = weak.lock()) on_state_changed(*state, *transfer, sender);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(operation->add_StateChanged(handler.get(), &token)))
        return refuse("cannot follow the download in the web view");
    state_->in_progress.insert(transfer->key);
}

}  // namespace selvaro::shell::win32
