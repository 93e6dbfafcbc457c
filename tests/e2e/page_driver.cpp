// A GTK module for the end-to-end tests; never part of the program. Loaded
// into the program under test through GTK_MODULES, it lets a test run script
// in the page of one of the program's windows, as the page's own code would.
// It changes nothing else.
//
// $SELVARO_PAGE_DRIVER_DIR is polled for requests, files "<name>.request" with
// one JSON object:
//   {"window": <X window id>, "script": <body of an async function>}
// The script runs in the page's own script world; once the promise it returns
// has settled, the answer goes to "<name>.answer": {"ok": true, "value": the
// result as JSON} or {"ok": false, "error": "..."}.
//   {"window": <X window id>, "widgets": true}
// answers with what the window shows besides its page: {"entries": [{"text",
// "placeholder", "shown"}], "labels": [{"text", "shown"}]}.

#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

std::string request_dir;

void write_answer(const std::string& name, const Json& answer) {
    const std::string path = request_dir + "/" + name + ".answer";
    const std::string partial = path + ".partial";
    const std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (g_file_set_contents(partial.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr))
        g_rename(partial.c_str(), path.c_str());
}

Json failure(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

GtkWidget* toplevel_of(unsigned long xid) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !found; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        GdkWindow* native = gtk_widget_get_window(window);
        if (native && GDK_IS_X11_WINDOW(native) && gdk_x11_window_get_xid(native) == xid) found = window;
    }
    g_list_free(toplevels);
    return found;
}

// The web view, the window's child or inside the containers of one child each that hold it.
WebKitWebView* web_view_of(unsigned long xid) {
    GtkWidget* widget = toplevel_of(xid);
    while (widget && !WEBKIT_IS_WEB_VIEW(widget))
        widget = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    return widget ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

void collect_widgets(GtkWidget* widget, Json& found) {
    const bool shown = gtk_widget_is_visible(widget);
    if (GTK_IS_ENTRY(widget)) {
        const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
        found["entries"].push_back({{"text", gtk_entry_get_text(GTK_ENTRY(widget))},
                                    {"placeholder", placeholder ? placeholder : ""},
                                    {"shown", shown}});
    } else if (GTK_IS_LABEL(widget)) {
        found["labels"].push_back({{"text", gtk_label_get_text(GTK_LABEL(widget))}, {"shown", shown}});
    }
    if (GTK_IS_CONTAINER(widget) && !WEBKIT_IS_WEB_VIEW(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) collect_widgets(GTK_WIDGET(child->data), found);
        g_list_free(children);
    }
}

void script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* name = static_cast<std::string*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        write_answer(*name, failure(error ? error->message : "the script failed"));
        if (error) g_error_free(error);
    } else {
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        write_answer(*name, Json{{"ok", true}, {"value", text ? Json::parse(text, nullptr, false) : Json()}});
        g_free(text);
        g_object_unref(value);
    }
    delete name;
}

void serve(const std::string& name, const std::string& text) {
    const Json request = Json::parse(text, nullptr, false);
    if (!request.is_object() || !request.contains("window") || !request["window"].is_number_unsigned())
        return write_answer(name, failure("malformed request"));
    if (request.contains("widgets")) {
        GtkWidget* window = toplevel_of(request["window"].get<unsigned long>());
        if (!window) return write_answer(name, failure("no such window"));
        Json found{{"entries", Json::array()}, {"labels", Json::array()}};
        collect_widgets(window, found);
        return write_answer(name, Json{{"ok", true}, {"value", found}});
    }
    if (!request.contains("script") || !request["script"].is_string())
        return write_answer(name, failure("malformed request"));
    WebKitWebView* web_view = web_view_of(request["window"].get<unsigned long>());
    if (!web_view) return write_answer(name, failure("no web view in that window"));
    const auto script = request["script"].get<std::string>();
    webkit_web_view_call_async_javascript_function(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                                   nullptr, nullptr, nullptr, nullptr, script_done,
                                                   new std::string(name));
}

gboolean poll_requests(gpointer) {
    GDir* dir = g_dir_open(request_dir.c_str(), 0, nullptr);
    if (!dir) return G_SOURCE_CONTINUE;
    while (const char* entry = g_dir_read_name(dir)) {
        const std::string file = entry;
        const std::string suffix = ".request";
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = request_dir + "/" + file;
        gchar* text = nullptr;
        if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) continue;
        g_unlink(path.c_str());
        try {
            serve(file.substr(0, file.size() - suffix.size()), text);
        } catch (const std::exception& error) {
            write_answer(file.substr(0, file.size() - suffix.size()), failure(error.what()));
        }
        g_free(text);
    }
    g_dir_close(dir);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const char* dir = g_getenv("SELVARO_PAGE_DRIVER_DIR");
    if (!dir) return;
    request_dir = dir;
    // Only the program itself: not its web processes, nor what it launches.
    g_unsetenv("GTK_MODULES");
    g_unsetenv("SELVARO_PAGE_DRIVER_DIR");
    g_timeout_add(50, poll_requests, nullptr);
}
