/*
 * Shows a modal dialog that collects a user name and password and passes them to the engine's
 * pending authentication request. The entry point returns as soon as the dialog is up; signal
 * handlers on the main loop do the rest. They share one heap-allocated state, which lives until
 * the dialog's destroy signal. A response, a cancellation by the engine or the loss of the dialog
 * can each come first, and whichever does settles the request, so the destruction that follows
 * only frees the state.
 */
#include "shell/gtk/proxy_sign_in.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

// Only the first occurrence is replaced; a prompt without it is shown unchanged.
constexpr std::string_view ProxyPlaceholder = "{proxy}";

// One open dialog: owned by the dialog widget, freed when it is destroyed.
struct SignIn {
    // Holds the request for as long as the dialog lives, so that on_destroy can still cancel it.
    GObjectPtr<WebKitAuthenticationRequest> request;
    std::function<void()> cancelled;
    GtkWidget* dialog = nullptr;
    GtkWidget* user = nullptr;
    GtkWidget* password = nullptr;
    gulong request_cancelled_handler = 0;
    // Tells on_destroy whether the request still has to be cancelled.
    bool answered = false;
};

// Answered once: by the user, or by the dialog going unanswered. The engine
// reports its own cancellation too, so the watch on it ends first.
void settle(SignIn& sign_in) {
    sign_in.answered = true;
    // Left connected, the handler would run inside our own cancel call, settling a second time and
    // destroying the dialog under its caller.
    g_signal_handler_disconnect(sign_in.request.get(), sign_in.request_cancelled_handler);
}

// Any response but OK counts as a cancel, including the one GTK sends when the dialog is closed by
// Escape or its title bar.
void on_response(GtkDialog* dialog, int response, gpointer data) {
    auto* sign_in = static_cast<SignIn*>(data);
    settle(*sign_in);
    if (response == GTK_RESPONSE_OK) {
        // Built while the dialog still exists, since the texts belong to its entries.
        WebKitCredential* credential =
            webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(sign_in->user)),
                                  gtk_entry_get_text(GTK_ENTRY(sign_in->password)),
                                  WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(sign_in->request.get(), credential);
        webkit_credential_free(credential);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    webkit_authentication_request_cancel(sign_in->request.get());
    // Moved out first because the destroy below frees the state holding it; it runs last, with the
    // dialog already gone, and may be empty.
    auto cancelled = std::move(sign_in->cancelled);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees sign_in
    if (cancelled) cancelled();
}

// The engine gave up the request (the load was stopped or replaced): nothing left to ask for.
void on_request_cancelled(WebKitAuthenticationRequest*, gpointer data) {
    auto* sign_in = static_cast<SignIn*>(data);
    // Settling before the destroy keeps on_destroy from cancelling a request the engine has
    // already dropped.
    settle(*sign_in);
    gtk_widget_destroy(sign_in->dialog);
}

// The password entry's buffer wipes what it held as it goes.
void on_destroy(GtkWidget*, gpointer data) {
    // Takes ownership back from the signal data, so the state is freed on return, after any cancel
    // below.
    std::unique_ptr<SignIn> sign_in(static_cast<SignIn*>(data));
    // Gone with its window, unanswered: the load waits for no one.
    if (!sign_in->answered) {
        settle(*sign_in);
        webkit_authentication_request_cancel(sign_in->request.get());
    }
}

GtkWidget* field_label(const char* text, GtkWidget* field) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    // An underscore in the text marks the access key, which moves the focus to this field.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    return label;
}

}  // namespace

void ask_for_proxy_sign_in(GtkWindow* parent, WebKitAuthenticationRequest* request, bool retry,
                           const UserTexts::ProxySignIn& texts, std::function<void()> cancelled) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        texts.title.c_str(), parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        texts.cancel.c_str(), GTK_RESPONSE_CANCEL, texts.sign_in.c_str(), GTK_RESPONSE_OK, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // Together with activates_default on both entries, this makes Enter in either field sign in.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);

    // The proxy named as the engine knows it; its realm is the proxy's own text and is left out.
    const char* host = webkit_authentication_request_get_host(request);
    // Host "gate" and port 3128 give "gate:3128"; a null host becomes empty text, as std::string
    // cannot be built from null.
    const std::string proxy =
        std::string(host ? host : "") + ":" + std::to_string(webkit_authentication_request_get_port(request));
    std::string prompt = texts.prompt;
    if (const auto at = prompt.find(ProxyPlaceholder); at != std::string::npos)
        prompt.replace(at, ProxyPlaceholder.size(), proxy);
    GtkWidget* message = gtk_label_new(prompt.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 40);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_grid_attach(GTK_GRID(grid), message, 0, 0, 2, 1);
    // The message has row 0, so the fields take rows 1 and 2, or 2 and 3 when the retry notice is
    // shown.
    int row = 1;
    if (retry) {
        GtkWidget* retry = gtk_label_new(texts.try_again.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(retry), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(retry), 40);
        gtk_label_set_xalign(GTK_LABEL(retry), 0);
        gtk_grid_attach(GTK_GRID(grid), retry, 0, row++, 2, 1);
    }

    // No smart pointer owns this: on_destroy, connected below, is what deletes it.
    auto* sign_in = new SignIn{.request = GObjectPtr<WebKitAuthenticationRequest>(
                                   WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))),
                               .cancelled = std::move(cancelled),
                               .dialog = dialog};
    sign_in->user = gtk_entry_new();
    sign_in->password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(sign_in->password), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(sign_in->password), GTK_INPUT_PURPOSE_PASSWORD);
    for (GtkWidget* entry : {sign_in->user, sign_in->password}) {
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_widget_set_hexpand(entry, TRUE);
    }
    gtk_grid_attach(GTK_GRID(grid), field_label(texts.user.c_str(), sign_in->user), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sign_in->user, 1, row++, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), field_label(texts.password.c_str(), sign_in->password), 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), sign_in->password, 1, row, 1, 1);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    g_signal_connect(dialog, "response", G_CALLBACK(on_response), sign_in);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), sign_in);
    // The id is kept for settle to disconnect; no handler can need it earlier, as the main loop
    // does not run in between.
    sign_in->request_cancelled_handler =
        g_signal_connect(request, "cancelled", G_CALLBACK(on_request_cancelled), sign_in);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(sign_in->user);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace selvaro::shell::gtk
