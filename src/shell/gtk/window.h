#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "shell/gtk/spelling.h"
#include "shell/platform.h"

namespace selvaro::shell::gtk {

// What a window needs from the rest of the backend.
struct WindowEnvironment {
    WebKitWebContext* web_context = nullptr;
    // How the window's pages reach the shell; outlives the window.
    const PageBridge* page_bridge = nullptr;
    // A live web view of the context whose web content process new views
    // share; empty until the first view is made, which then takes the place.
    GWeakRef* process_anchor = nullptr;
    // The program's words for the find bar and the proxy's sign-in; outlive the window.
    const UserTexts* texts = nullptr;
    // The pages' spelling dictionaries, which come once a page is on screen; outlive the window.
    Spelling* spelling = nullptr;
};

// With an opener, a pop-up of that window (see Platform::create_window).
Result<std::unique_ptr<NativeWindow>> create_gtk_window(const WindowConfig& config, NativeWindowEvents events,
                                                        const WindowEnvironment& environment, NativeWindow* opener);

}  // namespace selvaro::shell::gtk
