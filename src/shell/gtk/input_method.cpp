#include "shell/gtk/input_method.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/composition.h"
#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

struct InputMethodState {
    GObjectPtr<GtkIMContext> toolkit{GTK_IM_CONTEXT(gtk_im_multicontext_new())};
    Composition composition;
    // The text around the caret, as the web view last reported it; the input
    // method asks for it when it needs it.
    std::string surrounding;
    int surrounding_cursor = 0;  // in bytes
    InputMethodReports reports;
    bool listening = false;  // between the engine's focus in and out: keys go to the input method
    // Of the key being given to the web view: the input method passed it on,
    // or answered, before the delivery returned.
    bool done_at_once = false;
    bool awaiting_answer = false;  // a key the input method took and answers later
    bool filtering = false;        // the web view is giving the input method a key event

    // The input method says what it makes of a key. While the web view gives
    // it the key, that key is done with there and then. Later, it answers the
    // key that waits by showing what it composes now. A commit, or a
    // composition put away, is no answer yet: the key may still come back,
    // passed on, which the window sees for itself. And what it makes of a key
    // it passed back or sent itself, as the web view gives it that key,
    // answers nothing for the key that waits.
    void heard(bool composing) {
        done_at_once = true;
        if (filtering || !composing || !std::exchange(awaiting_answer, false)) return;
        // Copied: the report may end the reports.
        if (const auto answered = reports.answered) answered();
    }
};

struct SelvaroInputMethod {
    WebKitInputMethodContext parent;
    InputMethodState* state;
};

struct SelvaroInputMethodClass {
    WebKitInputMethodContextClass parent_class;
};

G_DEFINE_TYPE(SelvaroInputMethod, selvaro_input_method, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

SelvaroInputMethod* self_of(gpointer instance) { return reinterpret_cast<SelvaroInputMethod*>(instance); }
InputMethodState& state_of(gpointer instance) { return *self_of(instance)->state; }
GtkIMContext* toolkit_of(gpointer instance) { return state_of(instance).toolkit.get(); }

// What the toolkit's input method says, passed on to the web view.

void on_preedit_start(GtkIMContext*, gpointer self) { g_signal_emit_by_name(self, "preedit-started"); }

void on_preedit_changed(GtkIMContext* toolkit, gpointer self) {
    char* preedit = nullptr;
    gtk_im_context_get_preedit_string(toolkit, &preedit, nullptr, nullptr);
    const GCharsPtr text(preedit);
    state_of(self).composition.preedit_changed(text ? text.get() : "");
    g_signal_emit_by_name(self, "preedit-changed");
    state_of(self).heard(!state_of(self).composition.preedit().empty());
}

void on_preedit_end(GtkIMContext*, gpointer self) { g_signal_emit_by_name(self, "preedit-finished"); }

void on_commit(GtkIMContext*, const char* text, gpointer self) {
    if (state_of(self).composition.commit(text ? text : "")) g_signal_emit_by_name(self, "committed", text);
    state_of(self).heard(false);
}

gboolean on_retrieve_surrounding(GtkIMContext* toolkit, gpointer self) {
    const InputMethodState& state = state_of(self);
    gtk_im_context_set_surrounding(toolkit, state.surrounding.c_str(), static_cast<int>(state.surrounding.size()),
                                   state.surrounding_cursor);
    return TRUE;
}

gboolean on_delete_surrounding(GtkIMContext*, int offset, int characters, gpointer self) {
    g_signal_emit_by_name(self, "delete-surrounding", offset, static_cast<guint>(std::max(characters, 0)));
    return TRUE;
}

// What the page's text field asks for, passed on to the toolkit's input method.

GtkInputPurpose toolkit_purpose(WebKitInputPurpose purpose) {
    switch (purpose) {
        case WEBKIT_INPUT_PURPOSE_DIGITS: return GTK_INPUT_PURPOSE_DIGITS;
        case WEBKIT_INPUT_PURPOSE_NUMBER: return GTK_INPUT_PURPOSE_NUMBER;
        case WEBKIT_INPUT_PURPOSE_PHONE: return GTK_INPUT_PURPOSE_PHONE;
        case WEBKIT_INPUT_PURPOSE_URL: return GTK_INPUT_PURPOSE_URL;
        case WEBKIT_INPUT_PURPOSE_EMAIL: return GTK_INPUT_PURPOSE_EMAIL;
        case WEBKIT_INPUT_PURPOSE_PASSWORD: return GTK_INPUT_PURPOSE_PASSWORD;
        case WEBKIT_INPUT_PURPOSE_FREE_FORM:
        default: return GTK_INPUT_PURPOSE_FREE_FORM;
    }
}

GtkInputHints toolkit_hints(WebKitInputHints hints) {
    constexpr std::pair<WebKitInputHints, GtkInputHints> Pairs[] = {
        {WEBKIT_INPUT_HINT_SPELLCHECK, GTK_INPUT_HINT_SPELLCHECK},
        {WEBKIT_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_LOWERCASE},
        {WEBKIT_INPUT_HINT_UPPERCASE_CHARS, GTK_INPUT_HINT_UPPERCASE_CHARS},
        {WEBKIT_INPUT_HINT_UPPERCASE_WORDS, GTK_INPUT_HINT_UPPERCASE_WORDS},
        {WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES, GTK_INPUT_HINT_UPPERCASE_SENTENCES},
        {WEBKIT_INPUT_HINT_INHIBIT_OSK, GTK_INPUT_HINT_INHIBIT_OSK},
    };
    unsigned toolkit = 0;
    for (const auto& [engine_hint, toolkit_hint] : Pairs)
        if (hints & engine_hint) toolkit |= toolkit_hint;
    return static_cast<GtkInputHints>(toolkit);
}

void on_content_type_changed(GObject* object, GParamSpec*, gpointer) {
    auto* context = WEBKIT_INPUT_METHOD_CONTEXT(object);
    g_object_set(toolkit_of(object), "input-purpose",
                 toolkit_purpose(webkit_input_method_context_get_input_purpose(context)), "input-hints",
                 toolkit_hints(webkit_input_method_context_get_input_hints(context)), nullptr);
}

void set_enable_preedit(WebKitInputMethodContext* self, gboolean enabled) {
    gtk_im_context_set_use_preedit(toolkit_of(self), enabled);
}

unsigned clamped(int value) { return static_cast<unsigned>(std::max(value, 0)); }

// The text being composed, with the input method's underlines for the page to draw.
void get_preedit(WebKitInputMethodContext* self, char** text, GList** underlines, guint* cursor_offset) {
    PangoAttrList* attributes = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(toolkit_of(self), text, underlines ? &attributes : nullptr, &cursor);
    if (underlines) {
        *underlines = nullptr;
        if (attributes) {
            PangoAttrIterator* runs = pango_attr_list_get_iterator(attributes);
            do {
                if (!pango_attr_iterator_get(runs, PANGO_ATTR_UNDERLINE)) continue;
                int start = 0, end = 0;
                pango_attr_iterator_range(runs, &start, &end);
                // The last run reaches to G_MAXINT: as far as the text goes.
                WebKitInputMethodUnderline* underline = webkit_input_method_underline_new(clamped(start), clamped(end));
                if (auto* colour = pango_attr_iterator_get(runs, PANGO_ATTR_UNDERLINE_COLOR)) {
                    const PangoColor& value = reinterpret_cast<PangoAttrColor*>(colour)->color;
                    const GdkRGBA rgba{value.red / 65535.0, value.green / 65535.0, value.blue / 65535.0, 1.0};
                    webkit_input_method_underline_set_color(underline, &rgba);
                }
                *underlines = g_list_prepend(*underlines, underline);
            } while (pango_attr_iterator_next(runs));
            pango_attr_iterator_destroy(runs);
            pango_attr_list_unref(attributes);
        }
    }
    if (cursor_offset) *cursor_offset = clamped(cursor);
}

gboolean filter_key_event(WebKitInputMethodContext* self, GdkEventKey* event) {
    InputMethodState& state = state_of(self);
    if (event->type == GDK_KEY_PRESS) state.composition.key_sent();
    const bool was_filtering = std::exchange(state.filtering, true);
    const gboolean taken = gtk_im_context_filter_keypress(toolkit_of(self), event);
    state.filtering = was_filtering;
    // Passed on as it is given: the input method has done with it.
    if (!taken) state.done_at_once = true;
    return taken;
}

void notify_focus_in(WebKitInputMethodContext* self) {
    state_of(self).listening = true;
    gtk_im_context_focus_in(toolkit_of(self));
    // Copied: the report may end the reports.
    if (const auto focused = state_of(self).reports.focused) focused();
}

void notify_focus_out(WebKitInputMethodContext* self) {
    state_of(self).listening = false;
    gtk_im_context_focus_out(toolkit_of(self));
}

// Where the caret is, in the web view's coordinates: the input method puts its
// candidate and preedit windows there.
void notify_cursor_area(WebKitInputMethodContext* self, int x, int y, int width, int height) {
    const GdkRectangle area{x, y, width, height};
    gtk_im_context_set_cursor_location(toolkit_of(self), &area);
}

void notify_surrounding(WebKitInputMethodContext* self, const char* text, guint length, guint cursor_index, guint) {
    InputMethodState& state = state_of(self);
    state.surrounding.assign(text ? text : "", text ? length : 0);
    state.surrounding_cursor = static_cast<int>(std::min<std::size_t>(cursor_index, state.surrounding.size()));
}

// The web view ends the composition: it keeps the text it showed and resets the input method.
void reset(WebKitInputMethodContext* self) {
    state_of(self).composition.ended_by_view();
    gtk_im_context_reset(toolkit_of(self));
}

void selvaro_input_method_init(SelvaroInputMethod* self) {
    self->state = new InputMethodState;
    GtkIMContext* toolkit = self->state->toolkit.get();
    g_signal_connect(toolkit, "preedit-start", G_CALLBACK(on_preedit_start), self);
    g_signal_connect(toolkit, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
    g_signal_connect(toolkit, "preedit-end", G_CALLBACK(on_preedit_end), self);
    g_signal_connect(toolkit, "commit", G_CALLBACK(on_commit), self);
    g_signal_connect(toolkit, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
    g_signal_connect(toolkit, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
    g_signal_connect(self, "notify::input-purpose", G_CALLBACK(on_content_type_changed), nullptr);
    g_signal_connect(self, "notify::input-hints", G_CALLBACK(on_content_type_changed), nullptr);
}

void finalize(GObject* object) {
    SelvaroInputMethod* self = self_of(object);
    g_signal_handlers_disconnect_by_data(self->state->toolkit.get(), self);
    gtk_im_context_set_client_window(self->state->toolkit.get(), nullptr);
    delete std::exchange(self->state, nullptr);
    G_OBJECT_CLASS(selvaro_input_method_parent_class)->finalize(object);
}

void selvaro_input_method_class_init(SelvaroInputMethodClass* type) {
    G_OBJECT_CLASS(type)->finalize = finalize;
    WebKitInputMethodContextClass* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(type);
    context->set_enable_preedit = set_enable_preedit;
    context->get_preedit = get_preedit;
    context->filter_key_event = filter_key_event;
    context->notify_focus_in = notify_focus_in;
    context->notify_focus_out = notify_focus_out;
    context->notify_cursor_area = notify_cursor_area;
    context->notify_surrounding = notify_surrounding;
    context->reset = reset;
}

// The toolkit's input method works on the web view's own window, while it has one.
void on_realize(GtkWidget* web_view, gpointer self) {
    gtk_im_context_set_client_window(toolkit_of(self), gtk_widget_get_window(web_view));
}

void on_unrealize(GtkWidget*, gpointer self) { gtk_im_context_set_client_window(toolkit_of(self), nullptr); }

SelvaroInputMethod* input_method_of(WebKitWebView* web_view) {
    WebKitInputMethodContext* context = webkit_web_view_get_input_method_context(web_view);
    return context && G_TYPE_CHECK_INSTANCE_TYPE(context, selvaro_input_method_get_type()) ? self_of(context)
                                                                                           : nullptr;
}

}  // namespace

void attach_input_method(WebKitWebView* web_view) {
    GObjectPtr<SelvaroInputMethod> context(
        static_cast<SelvaroInputMethod*>(g_object_new(selvaro_input_method_get_type(), nullptr)));
    webkit_web_view_set_input_method_context(web_view, WEBKIT_INPUT_METHOD_CONTEXT(context.get()));
    g_signal_connect_object(web_view, "realize", G_CALLBACK(on_realize), context.get(), GConnectFlags{});
    g_signal_connect_object(web_view, "unrealize", G_CALLBACK(on_unrealize), context.get(), GConnectFlags{});
    if (gtk_widget_get_realized(GTK_WIDGET(web_view))) on_realize(GTK_WIDGET(web_view), context.get());
}

void set_input_method_reports(WebKitWebView* web_view, InputMethodReports reports) {
    if (SelvaroInputMethod* self = input_method_of(web_view)) self->state->reports = std::move(reports);
}

void input_method_page_gone(WebKitWebView* web_view) {
    if (SelvaroInputMethod* self = input_method_of(web_view)) reset(WEBKIT_INPUT_METHOD_CONTEXT(self));
}

bool input_method_done_with_key(WebKitWebView* web_view, const std::function<void()>& deliver) {
    SelvaroInputMethod* self = input_method_of(web_view);
    if (self) self->state->done_at_once = false;
    deliver();
    if (!self) return true;
    // The key may also have reached the input method without passing the
    // engine (an input method module can watch every key of the program):
    // unless it said otherwise, one that listens answers later.
    InputMethodState& state = *self->state;
    state.awaiting_answer = state.listening && !state.done_at_once;
    return !state.awaiting_answer;
}

}  // namespace selvaro::shell::gtk
