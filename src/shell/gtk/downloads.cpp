/*
 * Follows each download of a web context from its start to one final report. The start signal
 * attaches a record to the download, and the later signals fill it in: the destination handler
 * picks a temporary path, the failure handler notes a reason, and the finish handler renames or
 * removes the file and reports. WebKit sends the finish signal after a failure too, so cleanup and
 * reporting sit there alone. The transfers of a context share the set of temporary paths in use.
 */
#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

// One per watched context, owned by the signal connection that watch_downloads makes; transfers
// only borrow it.
struct Downloads {
    DownloadReporter report;
    std::set<std::string> in_progress;  // their temporary files, which may not exist yet
};

// One per download. An empty folder, name or temporary means that the download ended before that
// was decided, and on_finished allows for each.
struct Transfer {
    Downloads* downloads;
    std::string folder;
    std::string name;
    std::string temporary;  // path of the file being written, once decided
    std::optional<DownloadEnd::Failure> failure;
    std::string detail;
};

std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder && *folder ? folder : g_get_home_dir();
}

std::string path_in(const std::string& folder, const std::string& name) {
    const GCharsPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
    return path.get();
}

// Anything under the name, a dangling link too, or a name that cannot be looked at.
bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string address_of(WebKitDownload* download) {
    const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return address ? address : "";
}

// Returning TRUE tells WebKit that the destination is dealt with, also when the download has just
// been cancelled.
gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    Downloads& downloads = *transfer.downloads;
    transfer.folder = download_folder();
    transfer.name = download_name(suggested ? suggested : "", address_of(download));
    if (g_mkdir_with_parents(transfer.folder.c_str(), 0755) != 0) {
        // The reason is set before the cancel, so that on_failed keeps it and the download is not
        // reported as cancelled by the user.
        transfer.failure = DownloadEnd::Failure::Disk;
        transfer.detail = std::string("cannot make the folder: ") + std::strerror(errno);
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto taken = [&](const std::string& name) {
        const std::string path = path_in(transfer.folder, name);
        // A path handed to another transfer may not be on disk yet, so looking at the disk alone
        // could give two downloads the same temporary file.
        return exists(path) || downloads.in_progress.contains(path);
    };
    transfer.temporary = path_in(transfer.folder, unique_download_name(download_name(transfer.name + ".part", ""), taken));
    downloads.in_progress.insert(transfer.temporary);
    // Should a file appear at the chosen path meanwhile, WebKit fails the download instead of
    // writing over it.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, transfer.temporary.c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    if (transfer.failure) return;  // the first reason stands
    // Codes have meaning only within their error domain, so the domain is checked first. An error
    // from another domain, or none at all, counts as a network failure.
    const bool engine_error = error && error->domain == WEBKIT_DOWNLOAD_ERROR;
    transfer.failure = engine_error && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER ? DownloadEnd::Failure::Cancelled
                       : engine_error && error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION
                           ? DownloadEnd::Failure::Disk
                           : DownloadEnd::Failure::Network;
    transfer.detail = error && error->message ? error->message : "";
}

// The complete file under its name, beside no file it replaced; false with the reason when it cannot be.
bool put_in_place(Transfer& transfer) {
    // Each round picks a free name again, because another program can take it between the check
    // and the rename.
    for (;;) {
        const std::string name = unique_download_name(transfer.name, [&](const std::string& candidate) {
            return exists(path_in(transfer.folder, candidate));
        });
        const std::string path = path_in(transfer.folder, name);
        // RENAME_NOREPLACE makes the check and the rename one step in the kernel: a name taken
        // meanwhile gives EEXIST and leads to another round.
        int moved = renameat2(AT_FDCWD, transfer.temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // A file system that cannot refuse to replace: the name was free a moment ago.
        if (moved != 0 && errno == EINVAL && !exists(path)) moved = g_rename(transfer.temporary.c_str(), path.c_str());
        if (moved == 0) {
            // The report has to carry the name the file really got, which may differ from the one
            // first chosen.
            transfer.name = name;
            // Nothing downloaded is ever made to run.
            struct stat info {};
            // The mask drops the execute bits and keeps read and write, so 0755 becomes 0644.
            if (stat(path.c_str(), &info) == 0 && (info.st_mode & 0111)) chmod(path.c_str(), info.st_mode & 0666);
            return true;
        }
        if (errno != EEXIST) {  // else a file took the name meanwhile: the next one
            transfer.detail = std::string("cannot rename the finished file: ") + std::strerror(errno);
            return false;
        }
    }
}

// The path leaves the shared set first, whatever the outcome. A failed rename becomes a disk
// failure before the cleanup check, so the temporary file is removed in that case too.
void on_finished(WebKitDownload* download, gpointer data) {
    Transfer& transfer = *static_cast<Transfer*>(data);
    Downloads& downloads = *transfer.downloads;
    downloads.in_progress.erase(transfer.temporary);
    if (transfer.name.empty()) transfer.name = download_name("", address_of(download));
    if (transfer.folder.empty()) transfer.folder = download_folder();
    if (!transfer.failure && !put_in_place(transfer)) transfer.failure = DownloadEnd::Failure::Disk;
    if (transfer.failure && !transfer.temporary.empty()) g_unlink(transfer.temporary.c_str());
    downloads.report(DownloadEnd{.name = transfer.name,
                                 .folder = transfer.folder,
                                 .failure = transfer.failure,
                                 .detail = transfer.detail});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* transfer = new Transfer{.downloads = static_cast<Downloads*>(data)};
    // The download owns its transfer and deletes it when it goes itself, so the handlers below can
    // use the plain pointer.
    g_object_set_data_full(G_OBJECT(download), "selvaro-transfer", transfer,
                           [](gpointer owned) { delete static_cast<Transfer*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), transfer);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), transfer);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), transfer);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, DownloadReporter report) {
    // The reporter lives as long as this connection, whose destroy function frees it.
    g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                          new Downloads{.report = std::move(report)},
                          [](gpointer owned, GClosure*) { delete static_cast<Downloads*>(owned); }, GConnectFlags{});
}

}  // namespace selvaro::shell::gtk
