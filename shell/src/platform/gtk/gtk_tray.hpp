// SPDX-License-Identifier: MIT
#pragma once

#include "platform/tray_icon.hpp"

#include <gtk/gtk.h>

namespace quorvale::platform::gtk {

// A GtkStatusIcon (the XEmbed system tray) with its menu. Created and used
// on the main thread.
class GtkTray final : public Tray {
public:
    explicit GtkTray(TraySpec spec);
    ~GtkTray() override;
    GtkTray(GtkTray const&) = delete;
    GtkTray& operator=(GtkTray const&) = delete;

    bool is_embedded() const override;

private:
    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton*, gpointer self);
    static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
    static void on_item(GtkMenuItem*, gpointer self);
    void popup();

    TraySpec const m_spec;
    GtkStatusIcon* m_icon;
    GtkWidget* m_menu;
};

}
