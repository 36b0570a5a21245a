// SPDX-License-Identifier: MIT
// What a window shows before its page paints, on a real private desktop
// (Xvfb, openbox), for each way a desktop says it prefers light or dark: GTK's
// own settings, a ":dark" GTK_THEME, the desktop portal's colour scheme. The
// page is held back by a loopback server, so the pixels read off the X
// server are the window's own; once it is let through, the page's
// prefers-color-scheme must agree with them. Each case changes process-wide
// settings, so ctest runs each in a process and a desktop of its own.
#include "platform/gtk/gtk_platform.hpp"

#include "main_loop_wait.hpp"
#include "started_desktop.hpp"
#include "web_processes.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quorvale::platform;
using namespace std::chrono_literals;
using quorvale::test::iterate_until;
using quorvale::test::started_desktop;
using quorvale::test::web_processes;

namespace {

// Close to the page's own pair, yet told apart from every theme colour.
constexpr Rgb LIGHT { .red = 0xfa, .green = 0xf8, .blue = 0xf3 };
constexpr Rgb DARK { .red = 0x06, .green = 0x05, .blue = 0x05 };
constexpr Backdrop BACKDROP { .light = LIGHT, .dark = DARK };

std::string text_of(Rgb colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A loopback HTTP server that holds every request it gets until released,
// then answers each with one page.
class HeldPage {
public:
    HeldPage()
        : m_service(g_socket_service_new())
    {
        GError* error = nullptr;
        m_port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(m_service), nullptr, &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        g_signal_connect(m_service, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
            auto* page = static_cast<HeldPage*>(self);
            page->m_held.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
            if (page->m_dropping)
                page->drop_held();
            else if (page->m_html)
                page->answer_held();
            return TRUE;
        }), this);
        g_socket_service_start(m_service);
    }
    ~HeldPage()
    {
        g_socket_service_stop(m_service);
        g_signal_handlers_disconnect_by_data(m_service, this);
        for (auto* connection : m_held)
            g_object_unref(connection);
        g_object_unref(m_service);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    bool asked() const { return !m_held.empty(); }

    // From now on every request, held or new, gets `html`.
    void release(std::string html)
    {
        m_html = std::move(html);
        answer_held();
    }

    // From now on every request is held again.
    void hold() { m_html.reset(); }

    // Every request, held or new, is dropped unanswered: the load fails.
    void drop()
    {
        m_dropping = true;
        drop_held();
    }

private:
    void drop_held()
    {
        for (auto* connection : m_held) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        m_held.clear();
    }

    void answer_held()
    {
        auto const answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(m_html->size())
            + "\r\nConnection: close\r\n\r\n" + *m_html;
        for (auto* connection : m_held) {
            auto* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
            g_output_stream_write_all(out, answer.data(), answer.size(), nullptr, nullptr, nullptr);
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        m_held.clear();
    }

    GSocketService* m_service;
    std::optional<std::string> m_html;
    bool m_dropping { false };
    guint16 m_port { 0 };
    std::vector<GSocketConnection*> m_held;
};

// Says whether the page prefers dark, at load and at every change.
constexpr char const* PAGE = R"(<!doctype html><script>
const query = matchMedia('(prefers-color-scheme: dark)');
const say = () => webkit.messageHandlers.backdrop.postMessage(JSON.stringify({ dark: query.matches }));
query.addEventListener('change', say);
say();
</script>)";

// All of it one colour, the window's as soon as WebKit draws it.
constexpr Rgb PAGE_COLOUR { .red = 0x33, .green = 0x66, .blue = 0xcc };
constexpr char const* COLOURED_PAGE = R"(<!doctype html><style>html { background: #3366cc; }</style>)";

struct PageSays {
    std::optional<bool> dark;
};

// One window of the real backend with its page held back, and what the X
// server shows of it.
class HeldWindow {
public:
    explicit HeldWindow(gtk::GtkPlatform& platform)
    {
        auto says = m_says;
        WebViewSetup setup {
            .scheme = "quorvale",
            .scheme_handler = [](SchemeRequest const&) { return SchemeResponse { .status = 404 }; },
            .scripts = {},
            .message_channel = "backdrop",
            .message_handler = [says](MessageSender const&, std::string const& body, std::shared_ptr<Reply> reply) {
                auto const message = nlohmann::json::parse(body, nullptr, false);
                if (message.is_object() && message.contains("dark"))
                    says->dark = message["dark"].get<bool>();
                reply->resolve("null");
            },
            .navigation_filter = [](std::string const&) { return NavigationDecision::Allow; },
            .new_window_handler = [](std::string const&) { },
            .start_url = m_page.url(),
            .failure_text = "",
        };
        auto created = platform.create_window(WindowSpec { .label = "backdrop", .title = "backdrop window", .size = { 480, 360 }, .backdrop = BACKDROP },
            std::move(setup));
        if (!created) {
            ADD_FAILURE() << created.error().message;
            return;
        }
        m_window = *created;
        for (auto* list = gtk_window_list_toplevels(); list; list = g_list_delete_link(list, list)) {
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(list->data)), "backdrop window") == 0)
                m_toplevel = GTK_WIDGET(list->data);
        }
        if (!m_toplevel) {
            ADD_FAILURE() << "no toplevel for the window";
            return;
        }
        // Whole draws of the window, its view included; and the draws of the
        // view that reached WebKit's own drawing, after which these run.
        auto const count = G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer draws) {
            ++*static_cast<int*>(draws);
            return FALSE;
        });
        g_signal_connect_after(m_toplevel, "draw", count, m_window_draws.get());
        g_signal_connect_after(gtk_bin_get_child(GTK_BIN(m_toplevel)), "draw", count, m_webkit_draws.get());
        (void)m_window->show();
    }
    ~HeldWindow()
    {
        if (m_toplevel) {
            g_signal_handlers_disconnect_by_data(m_toplevel, m_window_draws.get());
            g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(m_toplevel)), m_webkit_draws.get());
        }
        if (m_window)
            (void)m_window->hide();
    }

    bool ready() const { return m_window && m_toplevel; }

    // Waits until the page is asked for and the window has drawn at least
    // once, then answers the one colour the window shows, or what it shows.
    std::string first_colour()
    {
        if (!iterate_until([&] { return m_page.asked() && *m_window_draws > 0; }))
            return "the window never drew";
        return colour();
    }

    // Has the window draw `count` more times (each a draw of the view too).
    bool draws_again(int count)
    {
        auto const target = *m_window_draws + count;
        return iterate_until([&] {
            if (*m_window_draws < target)
                gtk_widget_queue_draw(m_toplevel);
            return *m_window_draws >= target;
        });
    }
    int webkit_draws() const { return *m_webkit_draws; }
    bool webkit_draws_again()
    {
        auto const before = *m_webkit_draws;
        return iterate_until([&] {
            gtk_widget_queue_draw(m_toplevel);
            return *m_webkit_draws > before;
        });
    }

    // Waits until the window shows `colour` all over; answers what it shows.
    std::string turns(Rgb colour)
    {
        std::string seen;
        iterate_until([&] { return (seen = this->colour()) == text_of(colour); });
        return seen;
    }

    // The page comes, all of one colour.
    void page_comes(char const* html) { m_page.release(html); }
    void page_held_again() { m_page.hold(); }
    bool page_asked_again() { return iterate_until([&] { return m_page.asked(); }); }

    // The page never comes: its load fails.
    void page_fails() { m_page.drop(); }
    // Waits, without asking for draws, until WebKit has drawn the view and
    // what the window shows is no longer the backdrop alone.
    std::string drawn_by_webkit(Rgb backdrop)
    {
        std::string seen;
        iterate_until([&] { return *m_webkit_draws > 0 && (seen = this->colour()) != text_of(backdrop); });
        return seen;
    }

    // The page comes: what it says of its colour scheme, once it has.
    std::optional<bool> page_prefers_dark()
    {
        m_page.release(PAGE);
        iterate_until([&] { return m_says->dark.has_value(); });
        return m_says->dark;
    }
    std::optional<bool> page_turns(bool dark)
    {
        iterate_until([&] { return m_says->dark == dark; });
        return m_says->dark;
    }

private:
    // The one colour of the window's pixels as the X server holds them, or
    // "mixed" when they differ.
    std::string colour()
    {
        gdk_display_sync(gtk_widget_get_display(m_toplevel));
        auto* window = gtk_widget_get_window(m_toplevel);
        if (!window || !gdk_window_is_viewable(window))
            return "not on screen";
        int const w = gdk_window_get_width(window);
        int const h = gdk_window_get_height(window);
        auto* pixels = gdk_pixbuf_get_from_window(window, 0, 0, w, h);
        if (!pixels)
            return "unreadable";
        std::optional<std::string> one;
        auto const stride = gdk_pixbuf_get_rowstride(pixels);
        auto const channels = gdk_pixbuf_get_n_channels(pixels);
        auto const* data = gdk_pixbuf_read_pixels(pixels);
        for (int y = 0; y < h; y += 7) {
            for (int x = 0; x < w; x += 7) {
                auto const* p = data + y * stride + x * channels;
                auto const here = text_of(Rgb { .red = p[0], .green = p[1], .blue = p[2] });
                if (one && *one != here) {
                    g_object_unref(pixels);
                    return "mixed " + *one + " " + here;
                }
                one = here;
            }
        }
        g_object_unref(pixels);
        return one.value_or("empty");
    }

    HeldPage m_page;
    std::shared_ptr<PageSays> m_says { std::make_shared<PageSays>() };
    std::shared_ptr<Window> m_window;
    GtkWidget* m_toplevel { nullptr };
    std::unique_ptr<int> m_window_draws { std::make_unique<int>(0) };
    std::unique_ptr<int> m_webkit_draws { std::make_unique<int>(0) };
};

void prefer_dark(bool dark)
{
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

bool gtk_prefers_dark()
{
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

// The mock portal of tests/support/portal-settings.py on this desktop's bus,
// stating `scheme` from the start.
class MockPortal {
public:
    explicit MockPortal(std::uint32_t scheme)
    {
        auto const parameters = "{\"color-scheme\": " + std::to_string(scheme) + "}";
        std::vector<std::string> args { "/usr/bin/python3", "-m", "dbusmock", "--template", QUORVALE_PORTAL_MOCK, "-p", parameters };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid, &error)) {
            ADD_FAILURE() << "the mock portal did not start: " << error->message;
            g_error_free(error);
            return;
        }
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_up = m_bus && iterate_until([&] { return has_owner(); });
    }
    ~MockPortal()
    {
        if (m_pid) {
            kill(m_pid, SIGTERM);
            g_spawn_close_pid(m_pid);
        }
        if (m_bus)
            g_object_unref(m_bus);
    }

    bool up() const { return m_up; }

    void set(std::uint32_t scheme)
    {
        GVariant* answer = g_dbus_connection_call_sync(m_bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.DBus.Mock", "SetColourScheme", g_variant_new("(u)", scheme), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (answer)
            g_variant_unref(answer);
        else
            ADD_FAILURE() << "the mock portal did not take the colour scheme";
    }

    // Each change of `schemes` in turn, every one announced. The portal
    // answers after its last signal, and this thread waits for that answer,
    // so every change is on its way to the program before its main loop
    // turns again.
    void set_all(std::vector<std::uint32_t> const& schemes)
    {
        GVariantBuilder values;
        g_variant_builder_init(&values, G_VARIANT_TYPE("au"));
        for (auto const scheme : schemes)
            g_variant_builder_add(&values, "u", scheme);
        GVariant* answer = g_dbus_connection_call_sync(m_bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.DBus.Mock", "SetColourSchemes", g_variant_new("(au)", &values), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
            nullptr);
        if (answer)
            g_variant_unref(answer);
        else
            ADD_FAILURE() << "the mock portal did not take the colour schemes";
    }

private:
    bool has_owner() const
    {
        GVariant* answer = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!answer)
            return false;
        gboolean owned = FALSE;
        g_variant_get(answer, "(b)", &owned);
        g_variant_unref(answer);
        return owned;
    }

    GPid m_pid { 0 };
    GDBusConnection* m_bus { nullptr };
    bool m_up { false };
};

}

// GTK's own settings, as a desktop without a portal keeps them: light at
// first, and the window follows when they change.
TEST(Backdrop, FollowsGtksSettingsFromTheFirstPaintAndWhenTheyChange)
{
    auto& platform = started_desktop();
    ASSERT_FALSE(gtk_prefers_dark()) << "the desktop starts light";
    HeldWindow window(platform);
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(LIGHT));

    prefer_dark(true);
    ASSERT_EQ(window.turns(DARK), text_of(DARK));
    ASSERT_EQ(window.page_prefers_dark(), true) << "the page's system theme is the window's";

    prefer_dark(false);
    ASSERT_EQ(window.turns(LIGHT), text_of(LIGHT));
    ASSERT_EQ(window.page_turns(false), false);
}

// WebKit draws a view without a frame of its page by blocking the main
// thread until the web process sends one, and a web process that is still
// starting may be waiting for that very thread: the first draws stalled the
// launch by WebKit's half-second limit. Until the page commits, none of the
// window's draws reaches WebKit's own drawing; once it has, they all do.
TEST(Backdrop, NoDrawReachesWebKitBeforeThePageCommits)
{
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(LIGHT));
    ASSERT_TRUE(window.draws_again(3));
    ASSERT_EQ(window.webkit_draws(), 0);

    ASSERT_EQ(window.page_prefers_dark(), false);
    ASSERT_TRUE(window.webkit_draws_again()) << "the page's own frames are drawn by WebKit";
}

// Run with GTK_THEME=Adwaita:dark: dark before anything of the page.
TEST(Backdrop, ADarkGtkThemeIsDarkFromTheFirstPaint)
{
    ASSERT_STREQ(g_getenv("GTK_THEME"), "Adwaita:dark");
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(DARK));
    ASSERT_EQ(window.page_prefers_dark(), true);
}

// A desktop whose portal prefers dark while GTK's settings say nothing: the
// portal's choice reaches GTK, the window and the page, also when it changes;
// once it states no preference, GTK's own setting is back.
TEST(Backdrop, ThePortalsChoiceReachesTheWindowAndThePage)
{
    MockPortal portal(1);
    ASSERT_TRUE(portal.up());
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(DARK));
    ASSERT_EQ(window.page_prefers_dark(), true);

    portal.set(2);
    ASSERT_EQ(window.turns(LIGHT), text_of(LIGHT));
    ASSERT_EQ(window.page_turns(false), false);

    portal.set(1);
    ASSERT_EQ(window.turns(DARK), text_of(DARK));
    portal.set(0);
    ASSERT_EQ(window.turns(LIGHT), text_of(LIGHT));
    EXPECT_FALSE(gtk_prefers_dark()) << "GTK's own setting, light, is back";
}

// Portals start on demand, so at login one may come after the program, and
// it announces no change for the value it starts with: its name appearing
// is what tells the program to read it, before the window opens.
TEST(Backdrop, APortalThatStartsAfterTheProgramIsReadWhenItAppears)
{
    auto& platform = started_desktop();
    ASSERT_FALSE(gtk_prefers_dark()) << "without a portal the desktop starts light";
    MockPortal portal(1);
    ASSERT_TRUE(portal.up());
    ASSERT_TRUE(iterate_until([] { return gtk_prefers_dark(); })) << "the late portal's dark never reached GTK";
    HeldWindow window(platform);
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(DARK));
    ASSERT_EQ(window.page_prefers_dark(), true);
}

// A flood of changes from the portal, all queued before the main loop turns
// again: GTK's settings, whose every change restyles each window and page,
// take the latest value once per turn rather than once per change, and the
// last change wins.
TEST(Backdrop, AFloodOfPortalChangesIsAppliedOncePerTurnAndTheLastWins)
{
    MockPortal portal(2);
    ASSERT_TRUE(portal.up());
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(LIGHT));
    ASSERT_EQ(window.page_prefers_dark(), false);

    std::vector<std::uint32_t> schemes;
    for (int i = 0; i < 1000; ++i)
        schemes.push_back(i % 2 == 0 ? 1 : 2);
    schemes.push_back(1);
    int applications = 0;
    auto* settings = gtk_settings_get_default();
    auto const counting = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
        ++*static_cast<int*>(count);
    }), &applications);
    portal.set_all(schemes);
    bool const turned = iterate_until([] { return gtk_prefers_dark(); });
    auto const window_colour = window.turns(DARK);
    auto const page_dark = window.page_turns(true);
    g_signal_handler_disconnect(settings, counting);
    ASSERT_TRUE(turned) << "the last change, dark, never reached GTK";
    EXPECT_LT(applications * 100, static_cast<int>(schemes.size())) << applications << " applications for " << schemes.size() << " changes";
    EXPECT_EQ(window_colour, text_of(DARK));
    EXPECT_EQ(page_dark, true);
    EXPECT_TRUE(gtk_prefers_dark()) << "the last change still stands";
}

// A page that never loads must not leave the window showing its backdrop
// for good: WebKit's own report of the failure is drawn.
TEST(Backdrop, APageThatFailsToLoadStillHasItsFailureDrawn)
{
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(LIGHT));
    window.page_fails();
    ASSERT_NE(window.drawn_by_webkit(LIGHT), text_of(LIGHT));
}

// A web process that dies leaves the view without a frame again: it shows its
// backdrop, without waiting on the new process, and the page that the new
// process loads is drawn as soon as WebKit has it, with no draw asked for.
TEST(Backdrop, AfterACrashTheReloadedPageIsDrawnAgain)
{
    HeldWindow window(started_desktop());
    ASSERT_TRUE(window.ready());
    ASSERT_EQ(window.first_colour(), text_of(LIGHT));
    window.page_comes(COLOURED_PAGE);
    ASSERT_EQ(window.turns(PAGE_COLOUR), text_of(PAGE_COLOUR));

    auto const processes = web_processes();
    ASSERT_EQ(processes.size(), 1u);
    window.page_held_again();
    ASSERT_EQ(kill(*processes.begin(), SIGKILL), 0);
    ASSERT_TRUE(window.page_asked_again()) << "the page is loaded again";
    ASSERT_TRUE(window.draws_again(2));
    ASSERT_EQ(window.turns(LIGHT), text_of(LIGHT));

    window.page_comes(COLOURED_PAGE);
    ASSERT_EQ(window.turns(PAGE_COLOUR), text_of(PAGE_COLOUR));
}
