// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_tray.hpp"

#include "platform/gtk/pixbuf.hpp"

namespace quorvale::platform::gtk {

namespace {
char const* const ITEM_ID_KEY = "quorvale-item-id";
}

// GtkStatusIcon is deprecated in GTK 3 but is the one tray GTK 3 has; the
// X11 system tray it speaks is what the desktops here offer.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkTray::GtkTray(TraySpec spec)
    : m_spec(std::move(spec))
    , m_icon(gtk_status_icon_new())
    , m_menu(gtk_menu_new())
{
    g_object_ref_sink(m_menu);
    if (auto const icon = pixbuf_of(m_spec.icon))
        gtk_status_icon_set_from_pixbuf(m_icon, icon.get());
    gtk_status_icon_set_tooltip_text(m_icon, m_spec.tooltip.c_str());
    gtk_status_icon_set_title(m_icon, m_spec.tooltip.c_str());
    for (auto const& item : m_spec.menu) {
        auto* widget = gtk_menu_item_new_with_label(item.text.c_str());
        g_object_set_data_full(G_OBJECT(widget), ITEM_ID_KEY, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
        gtk_widget_show(widget);
    }
    g_signal_connect(m_icon, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_icon, "popup-menu", G_CALLBACK(on_popup_menu), this);
    gtk_status_icon_set_visible(m_icon, TRUE);
}

GtkTray::~GtkTray()
{
    g_signal_handlers_disconnect_by_data(m_icon, this);
    gtk_status_icon_set_visible(m_icon, FALSE);
    g_object_unref(m_icon);
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
}

bool GtkTray::is_embedded() const
{
    // False with no tray host (a GNOME or Wayland session), and again once
    // a host goes away; the icon embeds by itself when a host comes back.
    return gtk_status_icon_is_embedded(m_icon);
}

gboolean GtkTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkTray*>(data);
    MouseButton button;
    switch (event->button) {
    case 1: button = MouseButton::Left; break;
    case 2: button = MouseButton::Middle; break;
    case 3: button = MouseButton::Right; break;
    default: return FALSE;
    }
    ClickKind kind;
    if (event->type == GDK_BUTTON_PRESS)
        kind = ClickKind::Single;
    else if (event->type == GDK_2BUTTON_PRESS)
        kind = ClickKind::Double;
    else
        return FALSE;
    if (self->m_spec.on_click)
        self->m_spec.on_click(TrayClick { button, kind });
    if (button == MouseButton::Left && kind == ClickKind::Single && self->m_spec.menu_on_left_click)
        self->popup();
    return FALSE; // the right button goes on to popup-menu
}

void GtkTray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data)
{
    static_cast<GtkTray*>(data)->popup();
}

void GtkTray::popup()
{
    gtk_menu_popup_at_pointer(GTK_MENU(m_menu), nullptr);
}

void GtkTray::on_item(GtkMenuItem* item, gpointer data)
{
    auto* self = static_cast<GtkTray*>(data);
    auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
    if (id && self->m_spec.on_menu)
        self->m_spec.on_menu(id);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}
