// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_script_dialog.hpp"

namespace quorvale::platform::gtk {

namespace {

char const* const ENTRY_KEY = "quorvale-prompt-entry";

void on_response(GtkDialog* shown, gint response, gpointer data)
{
    auto* script = static_cast<WebKitScriptDialog*>(data);
    bool const accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(script, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Without a text the page's prompt answers null, as when declined.
        if (accepted)
            webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(GTK_ENTRY(g_object_get_data(G_OBJECT(shown), ENTRY_KEY))));
        break;
    default:
        break;
    }
    gtk_widget_destroy(GTK_WIDGET(shown));
}

// However the dialog goes (answered, or with its window), the page that
// waits for it goes on, with a declined answer unless one was given.
void on_destroy(GtkWidget*, gpointer data)
{
    auto* script = static_cast<WebKitScriptDialog*>(data);
    webkit_script_dialog_close(script);
    webkit_script_dialog_unref(script);
}

}

bool show_script_dialog(WebKitWebView* view, WebKitScriptDialog* script)
{
    auto const type = webkit_script_dialog_get_dialog_type(script);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_PROMPT)
        return false;
    auto* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto* parent = toplevel && gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;

    // The page's text goes in as an argument of "%s": as a format it could
    // read arguments that are not there.
    auto* shown = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
        webkit_script_dialog_get_message(script));
    auto const* title = parent ? gtk_window_get_title(parent) : nullptr;
    gtk_window_set_title(GTK_WINDOW(shown), title ? title : "");
    auto* dialog = GTK_DIALOG(shown);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        auto* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(shown))), entry);
        gtk_widget_show(entry);
        g_object_set_data(G_OBJECT(shown), ENTRY_KEY, entry);
    }

    // WebKit waits for the answer until the dialog is closed, so the main
    // loop runs on meanwhile instead of inside a dialog of its own.
    webkit_script_dialog_ref(script);
    g_signal_connect(shown, "response", G_CALLBACK(on_response), script);
    g_signal_connect(shown, "destroy", G_CALLBACK(on_destroy), script);
    gtk_window_present(GTK_WINDOW(shown));
    return true;
}

}
