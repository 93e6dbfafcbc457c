#pragma once

// Files dropped on a page. The engine gives a page's drop event no files of
// a drop from another program, so the web view's drags that carry addresses
// (a file manager's files, a browser's links) are taken here: once dropped,
// the page gets dragenter and dragover at the drop point and, when it takes
// the drag, drop, with each regular file's name, type and bytes (never its
// path), and the other addresses as text/uri-list, as a browser gives them.
// Folders are not read. Text and the page's own drags stay the engine's, and
// a drop never makes the window load what was dropped.

#include <webkit2/webkit2.h>

namespace selvaro::shell::gtk {

void hand_dropped_files_to_the_page(WebKitWebView* web_view);

}  // namespace selvaro::shell::gtk
