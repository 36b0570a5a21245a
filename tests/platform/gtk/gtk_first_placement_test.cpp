// SPDX-License-Identifier: MIT
// Where a window starts, on a private display whose window manager is the
// test itself. It frames and places the window in steps and lets the
// program see each step before it takes the next, as a window manager on a
// busy machine can: the frame is made at the screen's corner, the window
// put into it and told so, and only then is the frame moved to where the
// window is to stand and the window mapped.
#include "platform/gtk/gtk_platform.hpp"

#include "main_loop_wait.hpp"
#include "started_desktop.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <ostream>
#include <string>
#include <vector>

namespace quorvale::platform {

void PrintTo(Position const& position, std::ostream* out)
{
    *out << position.x << "," << position.y;
}

void PrintTo(Rect const& rect, std::ostream* out)
{
    *out << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
}

}

using namespace quorvale::platform;
using quorvale::test::iterate_until;
using quorvale::test::started_desktop;

namespace {

constexpr int BORDER = 1;
constexpr int TITLE = 20;

bool g_redirect_refused = false;

int note_refusal(Display*, XErrorEvent* error)
{
    g_redirect_refused = g_redirect_refused || error->error_code == BadAccess;
    return 0;
}

// A reparenting window manager on a connection of its own, stepped by the
// test from the main loop's thread.
class SteppedWindowManager {
public:
    SteppedWindowManager()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        auto* previous = XSetErrorHandler(note_refusal);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_display, False);
        XSetErrorHandler(previous);
    }

    ~SteppedWindowManager()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    SteppedWindowManager(SteppedWindowManager const&) = delete;
    SteppedWindowManager& operator=(SteppedWindowManager const&) = delete;

    bool holds_the_screen() const { return m_display && !g_redirect_refused; }

    // The window that asked to be mapped, once one has; 0 before. Its
    // requests to change its geometry are granted as asked.
    ::Window asked_to_map()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MapRequest && !m_client)
                m_client = event.xmaprequest.window;
            if (event.type == ConfigureRequest)
                grant(event.xconfigurerequest);
        }
        return m_client;
    }

    // The frame at the screen's corner, the window inside it, and the window
    // told where it now stands, as the manager's placement begins.
    void frame()
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, m_client, &attributes);
        m_width = attributes.width;
        m_height = attributes.height;
        m_frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, m_width + 2 * BORDER,
            m_height + TITLE + BORDER, 0, 0, 0);
        XAddToSaveSet(m_display, m_client);
        XReparentWindow(m_display, m_client, m_frame, 0, 0);
        XMoveWindow(m_display, m_client, BORDER, TITLE);
        tell_where(0, 0);
        XSync(m_display, False);
    }

    // The frame where the window is to stand, and the window mapped.
    void place_and_map(int x, int y)
    {
        move(x, y);
        XMapWindow(m_display, m_client);
        XMapWindow(m_display, m_frame);
        XSync(m_display, False);
    }

    // A move of the framed window, as a user's drag ends.
    void move(int x, int y)
    {
        XMoveWindow(m_display, m_frame, x, y);
        tell_where(x, y);
        XSync(m_display, False);
    }

private:
    void grant(XConfigureRequestEvent const& request)
    {
        XWindowChanges changes {};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        changes.border_width = request.border_width;
        changes.sibling = request.above;
        changes.stack_mode = request.detail;
        auto mask = static_cast<unsigned>(request.value_mask);
        // A framed window stays where the frame puts it.
        if (m_frame)
            mask &= ~static_cast<unsigned>(CWX | CWY | CWSibling | CWStackMode);
        XConfigureWindow(m_display, request.window, mask, &changes);
        XSync(m_display, False);
    }

    // The window's own corner on the screen, as a window manager sends it.
    void tell_where(int frame_x, int frame_y)
    {
        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = m_client;
        event.xconfigure.window = m_client;
        event.xconfigure.x = frame_x + BORDER;
        event.xconfigure.y = frame_y + TITLE;
        event.xconfigure.width = m_width;
        event.xconfigure.height = m_height;
        XSendEvent(m_display, m_client, False, StructureNotifyMask, &event);
    }

    Display* m_display;
    ::Window m_client { 0 };
    ::Window m_frame { 0 };
    int m_width { 0 };
    int m_height { 0 };
};

// What GTK gave the program's window, seen after the program's own handlers.
struct Seen {
    explicit Seen(gpointer widget)
        : widget(widget)
    {
        g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
        g_signal_connect(widget, "map-event", G_CALLBACK(on_map), this);
    }
    ~Seen() { g_signal_handlers_disconnect_by_data(widget, this); }
    Seen(Seen const&) = delete;
    Seen& operator=(Seen const&) = delete;

    gpointer widget;
    std::vector<Position> configured_at; // where the frame stood at each configure
    bool mapped { false };

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
    {
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        static_cast<Seen*>(data)->configured_at.push_back(Position { x, y });
        return FALSE;
    }

    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<Seen*>(data)->mapped = true;
        return FALSE;
    }
};

}

TEST(GtkFirstPlacement, ConfiguresBeforeTheWindowManagerPlacedTheWindowAreNoMove)
{
    SteppedWindowManager manager;
    ASSERT_TRUE(manager.holds_the_screen()) << "another window manager holds the display";
    auto const label = std::string("first-placement");
    auto created = started_desktop().create_window(WindowSpec { .label = label, .title = label, .size = { 500, 400 } }, WebViewSetup {});
    ASSERT_TRUE(created);
    auto window = *created;
    std::vector<Position> moves;
    std::vector<Size> sizes;
    window->set_event_handler([&](WindowEvent const& event) {
        if (auto const* moved = std::get_if<window_event::Moved>(&event))
            moves.push_back(moved->position);
        if (auto const* resized = std::get_if<window_event::Resized>(&event))
            sizes.push_back(resized->size);
    });
    ASSERT_TRUE(window->show());

    ::Window client = 0;
    ASSERT_TRUE(iterate_until([&] { return (client = manager.asked_to_map()) != 0; }));
    auto* gdk_window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), client);
    ASSERT_NE(gdk_window, nullptr);
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk_window, &widget);
    ASSERT_TRUE(widget && GTK_IS_WINDOW(widget));
    Seen seen(widget);

    manager.frame();
    ASSERT_TRUE(iterate_until([&] { return !seen.configured_at.empty() && seen.configured_at.back() == Position { 0, 0 }; }))
        << "the program never saw the frame at the corner";

    manager.place_and_map(300, 200);
    ASSERT_TRUE(iterate_until([&] {
        manager.asked_to_map();
        return seen.mapped && !seen.configured_at.empty() && seen.configured_at.back() == Position { 300, 200 };
    }));
    EXPECT_TRUE(moves.empty()) << "first reported move to " << moves.front().x << "," << moves.front().y;
    EXPECT_TRUE(sizes.empty());
    auto placement = window->placement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->normal, (Rect { 300, 200, 500, 400 }));

    // Once the window stands where it was placed, a move is one.
    manager.move(420, 260);
    ASSERT_TRUE(iterate_until([&] {
        manager.asked_to_map();
        return seen.configured_at.back() == Position { 420, 260 };
    }));
    EXPECT_EQ(moves, (std::vector<Position> { { 420, 260 } }));
    EXPECT_EQ(window->placement()->normal, (Rect { 420, 260, 500, 400 }));
    window->set_event_handler({});
}
