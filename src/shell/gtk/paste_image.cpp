/*
 * Hands a lone clipboard image to the page as base64 PNG. The key handler's question is answered
 * at once from the clipboard's list of targets; the image itself arrives later in on_image, which
 * encodes it and runs the page script. A PasteTarget carries the web view between the two steps.
 */
#include "shell/gtk/paste_image.h"

#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_side.h"

namespace selvaro::shell::gtk {
namespace {

// The web view the paste was for, while it lives.
struct PasteTarget {
    // Weak, because the view may be destroyed before the image arrives. GLib tracks a GWeakRef by
    // its address, hence no copies.
    GWeakRef web_view;

    explicit PasteTarget(WebKitWebView* view) { g_weak_ref_init(&web_view, view); }
    ~PasteTarget() { g_weak_ref_clear(&web_view); }
    PasteTarget(const PasteTarget&) = delete;
    PasteTarget& operator=(const PasteTarget&) = delete;
};

void on_image(GtkClipboard*, GdkPixbuf* image, gpointer data) {
    // Owned from the first line on, so that each early return frees it.
    const std::unique_ptr<PasteTarget> target(static_cast<PasteTarget*>(data));
    const GObjectPtr<WebKitWebView> web_view(static_cast<WebKitWebView*>(g_weak_ref_get(&target->web_view)));
    if (!image || !web_view) return;
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(image, &bytes, &size, "png", nullptr, nullptr)) return;
    const GCharsPtr png(bytes);
    // PNG data holds zero bytes and is not UTF-8, which a string variant cannot carry.
    const GCharsPtr coded(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "png", "s", coded.get());
    const std::string body(PasteImageScript);
    webkit_web_view_call_async_javascript_function(web_view.get(), body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

}  // namespace

bool paste_image_if_any(WebKitWebView* web_view) {
    GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(web_view), GDK_SELECTION_CLIPBOARD);
    // Asked while the key waits, so that the page gets one paste event, the engine's or this one.
    GdkAtom* targets = nullptr;
    int count = 0;
    // Runs the main loop while it waits, so other handlers may run inside this call.
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return false;
    const bool image_alone =
        gtk_targets_include_image(targets, count, FALSE) && !gtk_targets_include_text(targets, count);
    g_free(targets);
    if (image_alone) gtk_clipboard_request_image(clipboard, on_image, new PasteTarget(web_view));
    return image_alone;
}

}  // namespace selvaro::shell::gtk
