/*
 * Lays a hidden row of entry, label and buttons over the page and drives WebKit's find controller
 * from it. Changed text starts a new search and a separate count; Enter, F3 and the arrow buttons
 * all go through step(), which needs text in the entry. The finder answers later by signal, so the
 * label is redrawn from position_ both when the user acts and when an answer arrives. The finder
 * belongs to the web view, which has to outlive the bar.
 */
#include "shell/gtk/find_bar.h"

#include <gdk/gdkkeysyms.h>

#include <string>

namespace selvaro::shell::gtk {
namespace {

// With wrap-around, stepping past the last match goes on from the first, and back from the first
// to the last.
constexpr guint FindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint MostMatches = 1000;

// What a screen reader says of a control: the application's words, not the toolkit's.
void name_for_screen_readers(GtkWidget* widget, const std::string& name) {
    atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

// The button shows no text, so its name serves both as tooltip and for the screen reader. It is
// returned with a floating reference, which the box it is packed into takes over.
GtkWidget* icon_button(const char* icon, const std::string& name) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(button, name.c_str());
    name_for_screen_readers(button, name);
    return button;
}

}  // namespace

FindBar::FindBar(GtkOverlay* overlay, WebKitWebView* web_view, const UserTexts& texts)
    : web_view_(web_view), finder_(webkit_web_view_get_find_controller(web_view)), position_(texts.find_no_match) {
    entry_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), texts.find_placeholder.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
    name_for_screen_readers(entry_, texts.find_placeholder);
    position_label_ = gtk_label_new("");
    // Room for seven characters, such as "123/456", so the bar keeps its width as the numbers
    // change; a longer text still widens it.
    gtk_label_set_width_chars(GTK_LABEL(position_label_), 7);
    name_for_screen_readers(position_label_, texts.find_position);
    GtkWidget* previous = icon_button("go-up-symbolic", texts.find_previous);
    GtkWidget* next = icon_button("go-down-symbolic", texts.find_next);
    GtkWidget* close = icon_button("window-close-symbolic", texts.find_close);

    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "background");
    gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
    gtk_box_pack_start(GTK_BOX(bar_), entry_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(bar_), position_label_, FALSE, FALSE, 0);
    for (GtkWidget* button : {previous, next, close}) gtk_box_pack_start(GTK_BOX(bar_), button, FALSE, FALSE, 0);
    gtk_widget_set_halign(bar_, GTK_ALIGN_END);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_margin_end(bar_, 16);
    // The order matters: show_all makes the children visible and would do nothing once no_show_all
    // is set. After that, a show_all on the whole window leaves the bar hidden until open().
    gtk_widget_show_all(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_widget_hide(bar_);
    gtk_overlay_add_overlay(overlay, bar_);

    // GtkSearchEntry holds this signal back until typing pauses briefly, so a quickly typed word
    // costs one search, not one for each letter.
    g_signal_connect(entry_, "search-changed", G_CALLBACK(on_search_changed), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
    // The swapped connection passes the bar as first argument, and the plus turns the lambda into
    // the plain function pointer that G_CALLBACK can cast.
    g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
    g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
    g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this);
}

// The finder can live on after the bar, and its late answers would otherwise reach a destroyed
// object.
FindBar::~FindBar() { g_signal_handlers_disconnect_by_data(finder_, this); }

bool FindBar::key_pressed(const GdkEventKey& event) {
    // The mask drops Caps Lock and Num Lock, so neither blocks a shortcut. Caps Lock does turn f
    // into F, hence both key values below; Ctrl+Shift+F is not taken.
    const auto modifiers = event.state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == GDK_CONTROL_MASK && (event.keyval == GDK_KEY_f || event.keyval == GDK_KEY_F)) {
        open();
        return true;
    }
    // Shift is the one modifier allowed: Shift+F3 gives step(false), while Ctrl+F3 goes on to the
    // page.
    if (event.keyval == GDK_KEY_F3 && gtk_widget_get_visible(bar_) && (modifiers & ~GDK_SHIFT_MASK) == 0) {
        step(!(modifiers & GDK_SHIFT_MASK));
        return true;
    }
    return false;
}

void FindBar::open() {
    gtk_widget_show(bar_);
    gtk_widget_grab_focus(entry_);
    // Text left from the last time is selected, so typing replaces it, while Enter goes on with
    // it.
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

// The current match stays selected in the page, as in a browser.
void FindBar::close() {
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

void FindBar::step(bool forward) {
    if (!*gtk_entry_get_text(GTK_ENTRY(entry_))) return;
    if (forward)
        webkit_find_controller_search_next(finder_);
    else
        webkit_find_controller_search_previous(finder_);
    // The finder's signals do not tell which match is current, so the position is moved here
    // alongside each step.
    position_.step(forward);
    show_position();
}

void FindBar::show_position() { gtk_label_set_text(GTK_LABEL(position_label_), position_.text().c_str()); }

void FindBar::on_search_changed(GtkSearchEntry* entry, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    self->position_.clear();
    if (!*text) {
        webkit_find_controller_search_finish(self->finder_);
    } else {
        self->position_.new_search();
        // Counting yields only the total, and searching selects a match, so both are asked for
        // with the same text, options and limit. The answers come after this function returns,
        // when position_ has already been set for the new search.
        webkit_find_controller_count_matches(self->finder_, text, FindOptions, MostMatches);
        webkit_find_controller_search(self->finder_, text, FindOptions, MostMatches);
    }
    self->show_position();
}

// TRUE keeps the entry from handling the key as well; other keys reach it as ordinary typing. Only
// Shift is looked at, so Ctrl+Enter also steps forward.
gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            self->step(!shift);
            return TRUE;
        case GDK_KEY_Escape:
            self->close();
            return TRUE;
        default:
            return FALSE;
    }
}

void FindBar::on_counted(WebKitFindController*, guint matches, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    self->position_.counted(matches);
    self->show_position();
}

void FindBar::on_failed(WebKitFindController*, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // A failed search is taken as a count of zero, so it leaves the same state as a count that
    // found nothing.
    self->position_.counted(0);
    self->show_position();
}

}  // namespace selvaro::shell::gtk
