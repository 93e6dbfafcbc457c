/* The engine's floor: a bare GTK 3 + WebKitGTK 4.1 program that shows one URL
 * in a 1280x800 window and does nothing else. Built by bench/bench.py.
 *
 * For the soak measurements it does, on signals, what the program does on
 * its shortcuts: SIGUSR1 hides the window or shows it again; SIGUSR2 opens a
 * second, 480x160 window on QUICK_URL (titled "TITLE quick") or destroys it. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static GtkWidget *main_window, *quick_window;
static const char *title, *quick_url;

static gboolean toggle_main(gpointer unused) {
    (void)unused;
    if (gtk_widget_get_visible(main_window))
        gtk_widget_hide(main_window);
    else
        gtk_widget_show(main_window);
    return G_SOURCE_CONTINUE;
}

static gboolean toggle_quick(gpointer unused) {
    (void)unused;
    if (quick_window) {
        gtk_widget_destroy(quick_window);
        quick_window = NULL;
        return G_SOURCE_CONTINUE;
    }
    if (!quick_url) return G_SOURCE_CONTINUE;
    quick_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char *name = g_strconcat(title, " quick", NULL);
    gtk_window_set_title(GTK_WINDOW(quick_window), name);
    g_free(name);
    gtk_window_set_default_size(GTK_WINDOW(quick_window), 480, 160);
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(quick_window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), quick_url);
    gtk_widget_show_all(quick_window);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc != 3 && argc != 4) {
        g_printerr("usage: %s TITLE URL [QUICK_URL]\n", argv[0]);
        return 2;
    }
    title = argv[1];
    quick_url = argc == 4 ? argv[3] : NULL;
    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_window), title);
    gtk_window_set_default_size(GTK_WINDOW(main_window), 1280, 800);
    g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(main_window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
    gtk_widget_show_all(main_window);
    g_unix_signal_add(SIGUSR1, toggle_main, NULL);
    g_unix_signal_add(SIGUSR2, toggle_quick, NULL);
    gtk_main();
    return 0;
}
