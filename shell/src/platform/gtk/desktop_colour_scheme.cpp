// SPDX-License-Identifier: MIT
#include "platform/gtk/desktop_colour_scheme.hpp"

#include "platform/gtk/g_ptr.hpp"

#include <utility>

namespace quorvale::platform::gtk {

namespace {

constexpr char const* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr char const* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr char const* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr char const* APPEARANCE = "org.freedesktop.appearance";
constexpr char const* COLOUR_SCHEME = "color-scheme";
constexpr char const* PREFER_DARK = "gtk-application-prefer-dark-theme";

// A running portal answers at once; a hung one must not hold the start.
constexpr int PORTAL_TIMEOUT_MS = 250;

constexpr std::uint32_t PORTAL_DARK = 1;
constexpr std::uint32_t PORTAL_LIGHT = 2;

// Each application restyles every window and web view. It runs after the
// main loop's ordinary work, the queued signals among it, and before GTK
// lays out and draws, so the next frame already shows the latest choice.
constexpr int APPLY_PRIORITY = G_PRIORITY_HIGH_IDLE;

GVariant* read_request()
{
    return g_variant_new("(ss)", APPEARANCE, COLOUR_SCHEME);
}

std::optional<std::uint32_t> scheme_in_answer(GVariant* answer)
{
    GVariant* value = g_variant_get_child_value(answer, 0);
    auto const scheme = portal_colour_scheme(value);
    g_variant_unref(value);
    return scheme;
}

}

bool prefers_dark(GtkSettings* settings)
{
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, PREFER_DARK, &dark, "gtk-theme-name", &theme, nullptr);
    GCharPtr const owned_theme(theme);
    if (dark)
        return true;
    if (theme && g_str_has_suffix(theme, "-dark"))
        return true;
    auto const* forced = g_getenv("GTK_THEME");
    return forced && g_str_has_suffix(forced, ":dark");
}

std::optional<std::uint32_t> portal_colour_scheme(GVariant* value)
{
    if (!value)
        return std::nullopt;
    GVariant* inner = g_variant_ref(value);
    // Older portals answer Read with the value in a variant of its own.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    std::optional<std::uint32_t> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return scheme;
}

DesktopColourScheme::DesktopColourScheme()
    : m_settings(gtk_settings_get_default())
{
    if (!m_settings)
        return;
    g_object_ref(m_settings);
    g_object_get(m_settings, PREFER_DARK, &m_own_preference, nullptr);

    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m_bus)
        return;
    // Changes first, so none made while the first answer is on its way is
    // missed; the daemon sends only the portal's own.
    m_subscription = g_dbus_connection_signal_subscribe(m_bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH,
        APPEARANCE, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_setting_changed, this, nullptr);
    // Portals are started on demand, so at login one may come after the
    // program: its current value is read whenever its name appears, since a
    // portal announces no change for the value it starts with. A portal
    // that already runs appears at once too; the answer to that read only
    // confirms the one below.
    m_cancellable = g_cancellable_new();
    m_name_watch = g_bus_watch_name_on_connection(m_bus, PORTAL_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_portal_appeared, nullptr, this,
        nullptr);
    // Where no portal runs, none is started for this question.
    GVariant* answer = g_dbus_connection_call_sync(m_bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read", read_request(),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, PORTAL_TIMEOUT_MS, nullptr, nullptr);
    if (!answer)
        return;
    if (auto const scheme = scheme_in_answer(answer))
        apply(*scheme);
    g_variant_unref(answer);
}

DesktopColourScheme::~DesktopColourScheme()
{
    if (m_pending_source)
        g_source_remove(m_pending_source);
    if (m_name_watch)
        g_bus_unwatch_name(m_name_watch);
    // A read still on its way answers into on_read_answered, which then
    // sees the cancellation and leaves this object alone.
    if (m_cancellable) {
        g_cancellable_cancel(m_cancellable);
        g_object_unref(m_cancellable);
    }
    if (m_bus && m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    if (m_bus)
        g_object_unref(m_bus);
    if (m_settings)
        g_object_unref(m_settings);
}

void DesktopColourScheme::apply(std::uint32_t scheme)
{
    gboolean const dark = scheme == PORTAL_DARK ? TRUE : scheme == PORTAL_LIGHT ? FALSE : m_own_preference;
    gboolean now = FALSE;
    g_object_get(m_settings, PREFER_DARK, &now, nullptr);
    // Set only on a change: every set tells each web view and window anew.
    if (now != dark)
        g_object_set(m_settings, PREFER_DARK, dark, nullptr);
}

void DesktopColourScheme::apply_later(std::uint32_t scheme)
{
    // Only the latest value counts: a burst of changes costs one restyle
    // per turn of the main loop, not one each.
    m_pending = scheme;
    if (m_pending_source)
        return;
    m_pending_source = g_idle_add_full(APPLY_PRIORITY, apply_pending, this, nullptr);
}

gboolean DesktopColourScheme::apply_pending(gpointer data)
{
    auto& self = *static_cast<DesktopColourScheme*>(data);
    self.m_pending_source = 0;
    if (auto const scheme = std::exchange(self.m_pending, std::nullopt))
        self.apply(*scheme);
    return G_SOURCE_REMOVE;
}

void DesktopColourScheme::on_portal_appeared(GDBusConnection* bus, gchar const*, gchar const*, gpointer data)
{
    auto& self = *static_cast<DesktopColourScheme*>(data);
    g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read", read_request(), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, self.m_cancellable, on_read_answered, data);
}

void DesktopColourScheme::on_read_answered(GObject* bus, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!answer) {
        // Cancelled means that this object is gone; any other failure
        // leaves the value as it is.
        g_error_free(error);
        return;
    }
    if (auto const scheme = scheme_in_answer(answer))
        static_cast<DesktopColourScheme*>(data)->apply_later(*scheme);
    g_variant_unref(answer);
}

void DesktopColourScheme::on_setting_changed(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const*,
    GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    gchar const* group = nullptr;
    gchar const* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
    if (g_strcmp0(group, APPEARANCE) == 0 && g_strcmp0(key, COLOUR_SCHEME) == 0) {
        if (auto const scheme = portal_colour_scheme(value))
            static_cast<DesktopColourScheme*>(data)->apply_later(*scheme);
    }
    g_variant_unref(value);
}

}
