// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace quorvale::platform::gtk {

// Whether GTK's settings ask for a dark look, by the rules WebKitGTK follows
// for a page's prefers-color-scheme: the application's dark-theme
// preference, a theme whose name ends in "-dark", or a GTK_THEME that names
// the ":dark" variant.
bool prefers_dark(GtkSettings*);

// The value of the desktop portal's org.freedesktop.appearance color-scheme
// setting (0 no preference, 1 dark, 2 light) as a Read answer or a
// SettingChanged signal carries it, wrapped in one or more variants; none
// for anything else.
std::optional<std::uint32_t> portal_colour_scheme(GVariant* value);

// Carries the desktop's light or dark preference into GTK's settings.
//
// Current desktops keep that preference in the desktop portal, which GTK 3
// does not read, and WebKitGTK takes a page's prefers-color-scheme from GTK's
// settings alone. Where a portal runs, its choice is set as the application's
// dark-theme preference at start and whenever the desktop changes it, so the
// pages (whose default theme is the system's), the windows' own background
// before the page paints and GTK's widgets all follow the desktop. Without a
// portal, or where it states no preference, GTK's own settings stand.
//
// Made on the main thread once GTK is initialised; the start-up read waits
// for the portal briefly, as the first window's colour depends on it. A
// portal that starts later is read when its name appears on the bus. Its
// changes, however many come at once, are applied once per turn of the main
// loop, the latest of them.
class DesktopColourScheme {
public:
    DesktopColourScheme();
    ~DesktopColourScheme();
    DesktopColourScheme(DesktopColourScheme const&) = delete;
    DesktopColourScheme& operator=(DesktopColourScheme const&) = delete;

private:
    void apply(std::uint32_t scheme);
    void apply_later(std::uint32_t scheme);
    static gboolean apply_pending(gpointer self);
    static void on_portal_appeared(GDBusConnection*, gchar const* name, gchar const* owner, gpointer self);
    static void on_read_answered(GObject* bus, GAsyncResult*, gpointer self);
    static void on_setting_changed(GDBusConnection*, gchar const* sender, gchar const* path, gchar const* interface,
        gchar const* signal, GVariant* parameters, gpointer self);

    GtkSettings* m_settings { nullptr };
    gboolean m_own_preference { FALSE }; // what GTK's settings said before the portal was heard
    GDBusConnection* m_bus { nullptr };
    guint m_subscription { 0 };
    guint m_name_watch { 0 };
    GCancellable* m_cancellable { nullptr }; // the reads made when the portal appears
    std::optional<std::uint32_t> m_pending; // the latest value heard, not yet applied
    guint m_pending_source { 0 };
};

}
