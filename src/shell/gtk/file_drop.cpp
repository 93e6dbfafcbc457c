#include "shell/gtk/file_drop.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_side.h"

namespace selvaro::shell::gtk {
namespace {

constexpr const char* DropWorld = "selvaro-file-drop";
constexpr const char* UriList = "text/uri-list";
// What goes to the page in one call: small enough to keep the event loop
// moving between parts, large enough that a big file takes few of them.
constexpr gsize PartSize = 8 * 1024 * 1024;

struct DroppedFile {
    GObjectPtr<GFile> file;
    std::string name;
    std::string type;
    goffset size = 0;
};

// One drop on its way to the page: its files go part by part, each once the
// page has taken the last, then the drop itself.
struct Handover {
    GWeakRef web_view;
    unsigned id = 0;
    std::vector<DroppedFile> files;
    std::vector<std::string> addresses;  // what was dropped that is no local file
    double x = 0, y = 0;                 // the drop point, in the page's pixels
    std::size_t current = 0;               // the file being sent
    GObjectPtr<GFileInputStream> reading;  // it, from its first part on
    bool delivered = false;                // the drop itself has been sent
    std::vector<guchar> buffer = std::vector<guchar>(PartSize);

    Handover() { g_weak_ref_init(&web_view, nullptr); }
    ~Handover() { g_weak_ref_clear(&web_view); }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
};

// The drag the web view's page is being given, while it is dragged over it.
struct DragOver {
    GdkDragContext* context = nullptr;
    int x = 0, y = 0;
};

unsigned next_drop_id() {
    static unsigned drops = 0;
    return ++drops;
}

void send_next(std::unique_ptr<Handover> handover);

void on_page_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Handover> handover(static_cast<Handover*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
        g_object_unref(value);
    if (error) {
        // The page went (a navigation, a lost content process): the drop goes with it.
        g_error_free(error);
        return;
    }
    send_next(std::move(handover));
}

void call_page(std::unique_ptr<Handover> handover, GVariant* arguments) {
    const GObjectPtr<WebKitWebView> web_view(static_cast<WebKitWebView*>(g_weak_ref_get(&handover->web_view)));
    if (!web_view) {
        g_variant_unref(g_variant_ref_sink(arguments));
        return;
    }
    const std::string body(FileDropScript);
    webkit_web_view_call_async_javascript_function(web_view.get(), body.c_str(), static_cast<gssize>(body.size()),
                                                   arguments, DropWorld, nullptr, nullptr, on_page_answered,
                                                   handover.release());
}

GVariant* part_of(const Handover& handover, const DroppedFile& file, const guchar* bytes, gsize size) {
    const GCharsPtr coded(g_base64_encode(bytes, size));
    GVariantDict part;
    g_variant_dict_init(&part, nullptr);
    g_variant_dict_insert(&part, "index", "u", static_cast<guint32>(handover.current));
    g_variant_dict_insert(&part, "name", "s", file.name.c_str());
    g_variant_dict_insert(&part, "type", "s", file.type.c_str());
    g_variant_dict_insert(&part, "size", "d", static_cast<double>(file.size));
    g_variant_dict_insert(&part, "data", "s", coded.get());
    return g_variant_dict_end(&part);
}

GVariant* drop_of(const Handover& handover) {
    GVariantDict point;
    g_variant_dict_init(&point, nullptr);
    g_variant_dict_insert(&point, "x", "d", handover.x);
    g_variant_dict_insert(&point, "y", "d", handover.y);
    return g_variant_dict_end(&point);
}

// The next part of the current file, else the drop itself, else nothing: the
// handover is over. A file that cannot be read whole is left out by the page.
void send_next(std::unique_ptr<Handover> handover) {
    if (handover->delivered) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "drop", "u", handover->id);
    while (handover->current < handover->files.size()) {
        const DroppedFile& file = handover->files[handover->current];
        const bool first_part = !handover->reading;
        if (first_part) handover->reading.reset(g_file_read(file.file.get(), nullptr, nullptr));
        gsize read = 0;
        const bool ok = handover->reading &&
                        g_input_stream_read_all(G_INPUT_STREAM(handover->reading.get()), handover->buffer.data(),
                                                handover->buffer.size(), &read, nullptr, nullptr);
        // An empty file is one empty part.
        if (ok && (read > 0 || first_part)) {
            if (read == 0) handover->reading.reset();
            g_variant_dict_insert_value(&arguments, "part", part_of(*handover, file, handover->buffer.data(), read));
            if (read == 0) ++handover->current;
            call_page(std::move(handover), g_variant_dict_end(&arguments));
            return;
        }
        handover->reading.reset();
        ++handover->current;
    }
    g_variant_dict_insert_value(&arguments, "point", drop_of(*handover));
    // One per line: the page takes strings, numbers and dictionaries only, and no address holds a line break.
    std::string addresses;
    for (const auto& address : handover->addresses) addresses += address + "\n";
    g_variant_dict_insert(&arguments, "addresses", "s", addresses.c_str());
    handover->delivered = true;
    call_page(std::move(handover), g_variant_dict_end(&arguments));
}

// The regular files among what was dropped, by name and type, and the rest
// as addresses. A folder is not read.
std::unique_ptr<Handover> handover_of(gchar** uris) {
    auto handover = std::make_unique<Handover>();
    for (gchar** uri = uris; uri && *uri; ++uri) {
        GObjectPtr<GFile> file(g_file_new_for_uri(*uri));
        if (!g_file_is_native(file.get())) {
            handover->addresses.emplace_back(*uri);
            continue;
        }
        GObjectPtr<GFileInfo> info(g_file_query_info(
            file.get(),
            G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
            G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) continue;
        const char* name = g_file_info_get_display_name(info.get());
        // By the name's extension, as a browser types a file; none it does not know.
        gboolean uncertain = FALSE;
        const GCharsPtr content_type(g_content_type_guess(name, nullptr, 0, &uncertain));
        const GCharsPtr type(content_type && !uncertain ? g_content_type_get_mime_type(content_type.get()) : nullptr);
        handover->files.push_back({.file = std::move(file),
                                   .name = name,
                                   .type = type ? type.get() : "",
                                   .size = g_file_info_get_size(info.get())});
    }
    return handover;
}

bool carries_addresses(GdkDragContext* context) {
    // A drag that starts in the program (the page's own) is the engine's.
    if (gtk_drag_get_source_widget(context)) return false;
    const GdkAtom wanted = gdk_atom_intern_static_string(UriList);
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == wanted) return true;
    return false;
}

// Connected before the engine's own handlers, which then never see the drag.
gboolean on_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto* over = static_cast<DragOver*>(data);
    if (context != over->context && !carries_addresses(context)) return FALSE;
    over->context = context;
    over->x = x;
    over->y = y;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto* over = static_cast<DragOver*>(data);
    if (context != over->context) return FALSE;
    over->x = x;
    over->y = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(UriList), time);
    return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint,
                      guint time, gpointer data) {
    auto* over = static_cast<DragOver*>(data);
    if (context != over->context) return;
    over->context = nullptr;
    gchar** uris = gtk_selection_data_get_uris(selection);
    gtk_drag_finish(context, uris != nullptr, FALSE, time);
    if (!uris) return;
    auto handover = handover_of(uris);
    g_strfreev(uris);
    auto* web_view = WEBKIT_WEB_VIEW(widget);
    const double zoom = webkit_web_view_get_zoom_level(web_view);
    g_weak_ref_set(&handover->web_view, web_view);
    handover->id = next_drop_id();
    handover->x = over->x / zoom;
    handover->y = over->y / zoom;
    send_next(std::move(handover));
}

}  // namespace

void hand_dropped_files_to_the_page(WebKitWebView* web_view) {
    auto* over = new DragOver;
    g_object_set_data_full(G_OBJECT(web_view), "selvaro-drag-over", over,
                           [](gpointer data) { delete static_cast<DragOver*>(data); });
    g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_motion), over);
    g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drop), over);
    g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_data_received), over);
}

}  // namespace selvaro::shell::gtk
