#pragma once

// The files pages download (see Platform::watch_downloads). The web view
// offers each download before it begins: it goes, without a dialog, to the
// user's Downloads folder under the core's safe, unique name
// (shell/download_name.h). The web view writes it under a temporary name
// beside its place, renames it once complete and removes what it wrote of an
// interrupted one; its own download bubble stays. Nothing downloaded is ever
// opened or run. Each download is reported when it ends.

#include <functional>
#include <memory>
#include <string>

#include "shell/platform.h"
#include "selvaro/result.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

// The user's Downloads folder, made when missing.
Result<std::wstring> downloads_known_folder();

class Downloads {
public:
    using FolderFinder = std::function<Result<std::wstring>()>;

    // Reports go to `report` on the thread the web view's events arrive on,
    // the event-loop thread. `folder` finds where the files go.
    explicit Downloads(DownloadReporter report, FolderFinder folder = downloads_known_folder);

    // A web view is about to download a file: decides where it goes and
    // follows it until it ends. A download whose place cannot be decided is
    // cancelled before anything is written, and reported.
    void starting(ICoreWebView2DownloadStartingEventArgs* args);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace selvaro::shell::win32
