// Loaded by the engine into the program's web content process, which both
// windows share for as long as the program runs. The quick window's page comes
// and goes many times over that life, and the drawing threads of each page
// come and go with it. Each new thread would get a malloc arena of its own and
// keep what it freed there, so the process grew with every quick window ever
// opened. Here the process keeps to a few arenas, and shortly after a page is
// gone it gives its free memory back to the system. While the program rests
// in the tray it lets go of all it can, on the program's word.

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

// While every window rests the process lets go of everything it can remake:
// the engine's own full release on memory pressure (caches, compiled code, a
// full collection, its allocator's and malloc's free memory). That entry point
// is not public API: it is looked up at run time, and taken only from engine
// versions known to have it as it is called here. Elsewhere the public hint
// that a collection is welcome, and malloc's free memory, have to do.
using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);
using Handler = void* (*)();

struct FullRelease {
    Handler handler = nullptr;
    ReleaseMemory release = nullptr;
};

FullRelease full_release() {
    if (jsc_get_major_version() != 2 || jsc_get_minor_version() < 36 || jsc_get_minor_version() > 50) return {};
    return {
        .handler = reinterpret_cast<Handler>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv")),
        .release = reinterpret_cast<ReleaseMemory>(
            dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE")),
    };
}

// Every window's page is told; the process, which holds them all, lets go once.
guint pending_release = 0;
GWeakRef released_page;

gboolean release_memory(gpointer) {
    pending_release = 0;
    static const FullRelease full = full_release();
    if (full.handler && full.release) {
        full.release(full.handler(), /*critical=*/true, /*synchronous=*/true);
        return G_SOURCE_REMOVE;
    }
    if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&released_page))) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (JSGlobalContextRef context =
                webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page)))
            JSGarbageCollect(context);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(page);
    }
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), selvaro::shell::gtk::RestMessage) != 0) return FALSE;
    g_weak_ref_set(&released_page, page);
    if (!pending_release) pending_release = g_idle_add(release_memory, nullptr);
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
