// Loaded by the engine into the program's web content process, which both
// windows share for as long as the program runs. The quick window's page comes
// and goes many times over that life, and the drawing threads of each page
// come and go with it. Each new thread would get a malloc arena of its own and
// keep what it freed there, so the process grew with every quick window ever
// opened. Here the process keeps to a few arenas, and shortly after a page is
// gone it gives its free memory back to the system.

#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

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

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    mallopt(M_ARENA_MAX, MallocArenas);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
