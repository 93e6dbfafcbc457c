// Loaded by the engine into the program's web content process, which both
// windows share for as long as the program runs. The quick window's page comes
// and goes many times over that life, and the drawing threads of each page
// come and go with it. Each new thread would get a malloc arena of its own and
// keep what it freed there, so the process grew with every quick window ever
// opened. Here the process keeps to a few arenas, and shortly after a page is
// gone it gives its free memory back to the system. While the program rests
// in the tray it also collects the pages' garbage on the program's word.

#include <dlfcn.h>
#include <malloc.h>
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "shell/gtk/web_process_messages.h"

namespace {

constexpr int MallocArenas = 2;
// A page's drawing threads end a little after the page itself.
constexpr guint TrimDelayMs = 1000;

guint pending_trim = 0;

gboolean give_back_free_memory(gpointer) {
    pending_trim = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

void on_page_gone(gpointer, GObject*) {
    if (!pending_trim) pending_trim = g_timeout_add(TrimDelayMs, give_back_free_memory, nullptr);
}

// The public JSGarbageCollect only hints that a collection would be welcome.
// A full collection at once is the engine's debugging entry point, not public
// API: looked up at run time, and only taken from engine versions known to
// have it with this signature.
using FullCollection = void (*)(JSContextRef);

FullCollection full_collection() {
    if (jsc_get_major_version() != 2 || jsc_get_minor_version() < 36 || jsc_get_minor_version() > 50) return nullptr;
    return reinterpret_cast<FullCollection>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
}

// All the process's pages share one JavaScript heap: one collection does for all.
void collect_garbage(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) return;
    static const FullCollection full = full_collection();
    if (full)
        full(context);
    else
        JSGarbageCollect(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), selvaro::shell::gtk::RestMessage) != 0) return FALSE;
    collect_garbage(page);
    malloc_trim(0);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    mallopt(M_ARENA_MAX, MallocArenas);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
