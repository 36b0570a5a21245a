// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_window.hpp"

#include "platform/gtk/desktop_colour_scheme.hpp"
#include "platform/gtk/pixbuf.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>

namespace quorvale::platform::gtk {

namespace {

constexpr auto RESTORE_BLOCKING = static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED
    | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

gint logical(std::uint32_t physical, int scale)
{
    return std::max<gint>(1, static_cast<gint>(physical / static_cast<std::uint32_t>(scale)));
}

std::string css_colour(Rgb colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}

GtkAppWindow::GtkAppWindow(GtkEventLoop& loop, WebKitWebContext* context, WindowSpec const& spec, WebViewSetup setup)
    : m_loop(loop)
    , m_label(spec.label)
    , m_web_view(loop, context, spec.label, std::move(setup))
    , m_window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))
    , m_backdrop(spec.backdrop)
{
    g_object_ref_sink(m_window);
    if (m_backdrop) {
        // Until the page paints, the window and the view show the page's own
        // background for the desktop's preference: never the theme's grey
        // and then the view's white before a dark page.
        m_settings = GTK_SETTINGS(g_object_ref(gtk_widget_get_settings(GTK_WIDGET(m_window))));
        m_backdrop_style = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)), GTK_STYLE_PROVIDER(m_backdrop_style),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        paint_backdrop();
        g_signal_connect(m_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_look_changed), this);
        g_signal_connect(m_settings, "notify::gtk-theme-name", G_CALLBACK(on_look_changed), this);
    }
    gtk_window_set_title(m_window, spec.title.c_str());
    // Window-spec sizes are logical: the window has no monitor yet.
    gtk_window_set_default_size(m_window, static_cast<gint>(spec.size.w), static_cast<gint>(spec.size.h));
    if (spec.min_size.w || spec.min_size.h) {
        GdkGeometry hints {};
        hints.min_width = static_cast<gint>(spec.min_size.w);
        hints.min_height = static_cast<gint>(spec.min_size.h);
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_gravity(m_window, GDK_GRAVITY_NORTH_WEST);
    if (auto const icon = spec.icon ? pixbuf_of(*spec.icon) : GObjectPtr<GdkPixbuf>())
        gtk_window_set_icon(m_window, icon.get());
    gtk_container_add(GTK_CONTAINER(m_window), m_web_view.widget());
    gtk_widget_show(m_web_view.widget());
    gtk_widget_realize(GTK_WIDGET(m_window));

    m_normal = Rect { .x = 0, .y = 0, .w = spec.size.w * static_cast<std::uint32_t>(scale()), .h = spec.size.h * static_cast<std::uint32_t>(scale()) };

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);

    if (spec.visible)
        gtk_widget_show(GTK_WIDGET(m_window));
    m_web_view.load_start_url();
}

GtkAppWindow::~GtkAppWindow()
{
    if (m_settings) {
        g_signal_handlers_disconnect_by_data(m_settings, this);
        g_object_unref(m_settings);
    }
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
    g_object_unref(m_window);
    if (m_backdrop_style)
        g_object_unref(m_backdrop_style);
}

void GtkAppWindow::paint_backdrop()
{
    auto const colour = prefers_dark(m_settings) ? m_backdrop->dark : m_backdrop->light;
    auto const css = "window { background-color: " + css_colour(colour) + "; }";
    gtk_css_provider_load_from_data(m_backdrop_style, css.c_str(), -1, nullptr);
    m_web_view.set_background(colour);
}

void GtkAppWindow::on_look_changed(GObject*, GParamSpec*, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->paint_backdrop();
}

Result<> GtkAppWindow::request(std::function<Result<>()> on_main)
{
    if (m_loop.is_main_thread())
        return on_main();
    // Queued in call order; the caller does not wait (see Window).
    m_loop.post([on_main = std::move(on_main)] { (void)on_main(); });
    return {};
}

int GtkAppWindow::scale() const
{
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
}

Rect GtkAppWindow::current_geometry() const
{
    gint x = 0, y = 0, w = 0, h = 0;
    // With north-west gravity this is the frame's corner, the same point
    // gtk_window_move places, so reading and moving round-trip.
    gtk_window_get_position(m_window, &x, &y);
    gtk_window_get_size(m_window, &w, &h);
    auto const s = scale();
    return Rect { .x = x * s, .y = y * s, .w = static_cast<std::uint32_t>(w * s), .h = static_cast<std::uint32_t>(h * s) };
}

Result<> GtkAppWindow::show()
{
    return request([this]() -> Result<> {
        // A window that was on screen before comes back where it was. GTK
        // forgets where a hidden window stood, and unless the program once
        // placed the window itself, the window manager would place it anew,
        // away from where the user had moved it.
        if (m_placed && !gtk_widget_get_visible(GTK_WIDGET(m_window))) {
            auto const s = scale();
            gtk_window_move(m_window, m_normal.x / s, m_normal.y / s);
        }
        gtk_widget_show(GTK_WIDGET(m_window));
        return {};
    });
}

Result<> GtkAppWindow::hide()
{
    return request([this]() -> Result<> {
        gtk_widget_hide(GTK_WIDGET(m_window));
        return {};
    });
}

Result<> GtkAppWindow::unminimize()
{
    return request([this]() -> Result<> {
        gtk_window_deiconify(m_window);
        return {};
    });
}

Result<> GtkAppWindow::focus()
{
    return request([this]() -> Result<> {
        if (!gtk_widget_get_visible(GTK_WIDGET(m_window)))
            return fail(ErrorKind::Invalid, "the window is hidden");
        gtk_window_present_with_time(m_window, GDK_CURRENT_TIME);
        return {};
    });
}

Result<> GtkAppWindow::maximize()
{
    return request([this]() -> Result<> {
        gtk_window_maximize(m_window);
        return {};
    });
}

Result<> GtkAppWindow::set_content_size(Size size)
{
    return request([this, size]() -> Result<> {
        if (size.w == 0 || size.h == 0)
            return fail(ErrorKind::Invalid, "empty window size");
        auto const s = scale();
        gtk_window_resize(m_window, logical(size.w, s), logical(size.h, s));
        if (!(m_state & RESTORE_BLOCKING)) {
            m_normal.w = size.w;
            m_normal.h = size.h;
        }
        return {};
    });
}

Result<> GtkAppWindow::set_position(Position position)
{
    return request([this, position]() -> Result<> {
        auto const s = scale();
        gtk_window_move(m_window, position.x / s, position.y / s);
        if (!(m_state & RESTORE_BLOCKING)) {
            m_normal.x = position.x;
            m_normal.y = position.y;
        }
        return {};
    });
}

bool GtkAppWindow::is_visible() const
{
    return m_loop.try_call_on_main<bool>([this] { return gtk_widget_get_visible(GTK_WIDGET(m_window)) == TRUE; }, false);
}

bool GtkAppWindow::is_focused() const
{
    return m_loop.try_call_on_main<bool>([this] { return gtk_window_is_active(m_window) == TRUE; }, false);
}

Result<WindowPlacement> GtkAppWindow::placement() const
{
    return m_loop.try_call_on_main<Result<WindowPlacement>>([this]() -> Result<WindowPlacement> {
        return WindowPlacement {
            .normal = m_normal,
            .maximized = (m_state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
            .minimized = (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0,
        };
    },
        fail(ErrorKind::Unavailable, "the event loop has ended"));
}

void GtkAppWindow::set_event_handler(WindowEventHandler handler)
{
    std::lock_guard lock(m_handler_mutex);
    m_handler = handler ? std::make_shared<WindowEventHandler>(std::move(handler)) : nullptr;
}

bool GtkAppWindow::shows_normal_rect() const
{
    return !(m_state & RESTORE_BLOCKING) && !window_manager_says_not_normal();
}

bool GtkAppWindow::window_manager_says_not_normal() const
{
#ifdef GDK_WINDOWING_X11
    // The window manager may move and resize a window it maximises before
    // the state change reaches us, so the state is asked of the X server
    // itself, which already holds the new one.
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
        return false;
    auto* display = gdk_window_get_display(gdk_window);
    auto* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    auto const status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(gdk_window), gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"),
        0, 64, False, XA_ATOM, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (status != Success || !data)
        return false;
    bool not_normal = false;
    if (type == XA_ATOM && format == 32) {
        auto const* atoms = reinterpret_cast<Atom const*>(data);
        for (char const* name : { "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN" }) {
            auto const wanted = gdk_x11_get_xatom_by_name_for_display(display, name);
            for (unsigned long i = 0; i < count; ++i)
                not_normal = not_normal || atoms[i] == wanted;
        }
    }
    XFree(data);
    return not_normal;
#else
    return false;
#endif
}

void GtkAppWindow::deliver(WindowEvent const& event)
{
    std::shared_ptr<WindowEventHandler> handler;
    {
        std::lock_guard lock(m_handler_mutex);
        handler = m_handler;
    }
    if (handler)
        (*handler)(event);
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->deliver(window_event::CloseRequested {});
    return TRUE; // never destroyed by the user; the handler decides
}

gboolean GtkAppWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    static_cast<GtkAppWindow*>(data)->deliver(window_event::Focused { event->in != 0 });
    return FALSE;
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    auto const now = self->current_geometry();
    bool const mapped = gtk_widget_get_mapped(GTK_WIDGET(self->m_window));
    // Until the window is first on screen, a configure is a step of the
    // window manager's placement (see on_map), not a move or resize by anyone.
    bool const moved = self->m_placed && (now.x != self->m_last_configure.x || now.y != self->m_last_configure.y);
    bool const resized = self->m_placed && (now.w != self->m_last_configure.w || now.h != self->m_last_configure.h);
    self->m_last_configure = now;
    if (mapped && self->shows_normal_rect())
        self->m_normal = now;
    if (moved)
        self->deliver(window_event::Moved { Position { now.x, now.y } });
    if (resized)
        self->deliver(window_event::Resized { Size { now.w, now.h } });
    return FALSE;
}

gboolean GtkAppWindow::on_map(GtkWidget*, GdkEvent*, gpointer data)
{
    // A window manager maps the window it is asked to map only once it has
    // framed and placed it. Configures before that can come while the frame
    // still stands where it was made, so the place the window starts from
    // is read here, at its first map.
    auto* self = static_cast<GtkAppWindow*>(data);
    if (self->m_placed)
        return FALSE;
    self->m_placed = true;
    self->m_last_configure = self->current_geometry();
    if (self->shows_normal_rect())
        self->m_normal = self->m_last_configure;
    return FALSE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* self = static_cast<GtkAppWindow*>(data);
    auto const was_blocking = (self->m_state & RESTORE_BLOCKING) != 0;
    self->m_state = event->new_window_state;
    auto const is_blocking = (self->m_state & RESTORE_BLOCKING) != 0;
    if (was_blocking && !is_blocking && gtk_widget_get_mapped(GTK_WIDGET(self->m_window)))
        self->m_normal = self->current_geometry();
    if ((event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED)) != 0) {
        // A state change is a change of placement even where the frame did
        // not move, so report it the way a resize is reported.
        auto const now = self->current_geometry();
        self->deliver(window_event::Resized { Size { now.w, now.h } });
    }
    return FALSE;
}

}
