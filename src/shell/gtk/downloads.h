#pragma once

// The downloads of a web context's pages (the rule is in shell/download_name.h
// and Platform::watch_downloads): each goes to the XDG download folder, made
// when missing (the home folder when none is set), under a temporary name
// beside its own, and is renamed once complete without ever replacing a file.

#include <webkit2/webkit2.h>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

void watch_downloads(WebKitWebContext* context, DownloadReporter report);

}  // namespace selvaro::shell::gtk
