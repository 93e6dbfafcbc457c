#pragma once

// A small bar at the top right of a window that finds text in its page, as
// in a browser: Ctrl+F opens it (or selects what it holds), Enter and F3 go
// to the next match, Shift with either to the previous one, Esc closes it
// and gives the page its focus back; its buttons do the same. It shows where
// it stands ("3/12") or that nothing matches; the current match is selected
// in the page. A screen reader hears its controls named in the program's words.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "selvaro/context.h"
#include "shell/find_position.h"

namespace selvaro::shell::gtk {

class FindBar {
public:
    // Lays the bar over the web view in `overlay`, whose main child the web view is.
    FindBar(GtkOverlay* overlay, WebKitWebView* web_view, const UserTexts& texts);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // A key pressed in the window: true when the bar took it (Ctrl+F, and F3 while open).
    bool key_pressed(const GdkEventKey& event);

private:
    void open();
    void close();
    void step(bool forward);
    void show_position();

    static void on_search_changed(GtkSearchEntry* entry, gpointer self);
    static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_counted(WebKitFindController*, guint matches, gpointer self);
    static void on_failed(WebKitFindController*, gpointer self);

    WebKitWebView* web_view_;
    WebKitFindController* finder_;
    GtkWidget* bar_;
    GtkWidget* entry_;
    GtkWidget* position_label_;
    FindPosition position_;
};

}  // namespace selvaro::shell::gtk
