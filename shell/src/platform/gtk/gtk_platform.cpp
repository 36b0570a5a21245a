// SPDX-License-Identifier: MIT
// g++ 12 misreads the inlined destructor of std::expected<std::vector<Rect>>
// on its error path as freeing a non-heap object; the warning is reported
// inside the standard headers, so it is silenced before they are read.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include "platform/gtk/gtk_platform.hpp"

#include "platform/gtk/drawing_environment.hpp"
#include "platform/gtk/g_ptr.hpp"
#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/gtk/gtk_notifier.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/posix_thread.hpp"
#include "platform/gtk/secret_vault.hpp"
#include "platform/gtk/single_instance.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <fstream>
#include <future>
#include <iterator>

namespace quorvale::platform::gtk {

namespace {

// Ties the GTK, WebKitGTK and GLib pieces into one platform object, which owns the event loop, the
// services built on it and a table of windows by label. Windows and the tray need a successful
// initialize first and must be made on the main thread, while monitors and open_url carry their
// work there from other threads. A mutex guards the window table, and page calls run on a snapshot
// of it. This first helper reads the process's arguments from procfs for the default constructor
// and gives an empty list when nothing can be read.
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends in a NUL, so empty ones survive: "app", "--x" and "" are stored in 9
    // bytes, the cuts fall at 3, 7 and 8, and the loop stops at start 9.
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        // A last piece without its NUL runs to the end of the data; start then passes the size and
        // ends the loop.
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin()); // the program itself
    return args;
}

WebKitWebContext* web_context(void* context)
{
    return static_cast<WebKitWebContext*>(context);
}

}

GtkPlatform::GtkPlatform()
    : GtkPlatform(own_arguments())
{
}

// Members are initialised in the order the class declares them, not the order written here, so
// m_loop must be declared ahead of m_notifier and m_instance, which are built from it.
GtkPlatform::GtkPlatform(std::vector<std::string> args)
    : m_own_variables(draw_without_gpu_probes())
    , m_args(std::move(args))
    , m_loop(std::make_unique<GtkEventLoop>())
    , m_notifier(std::make_unique<GtkNotifier>(*m_loop))
    , m_vault(std::make_unique<SecretVault>())
    , m_instance(std::make_unique<SingleInstance>(*m_loop))
{
}

GtkPlatform::~GtkPlatform()
{
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.clear();
    }
    // The instance was given a reference to the loop, so it goes while the loop still exists. The
    // web context is released after the table has let go of the windows made with it.
    m_instance.reset();
    if (m_web_context)
        g_object_unref(web_context(m_web_context));
}

Result<> GtkPlatform::initialize()
{
    if (m_initialized)
        return {};
    // Unlike gtk_init, this reports a missing display instead of ending the program, and a failed
    // attempt leaves m_initialized unset.
    if (!gtk_init_check(nullptr, nullptr))
        return fail(ErrorKind::Unavailable, "cannot open the display");
    // The loop took its constructing thread as the main one; GTK belongs to the thread that
    // initialised it, which may be another.
    m_loop->adopt_current_thread();
    m_initialized = true;
    return {};
}

EventLoop& GtkPlatform::event_loop()
{
    return *m_loop;
}


Result<InstanceRole> GtkPlatform::claim_single_instance(SingleInstanceSpec spec)
{
    // Read before the move below, which may leave app_id empty.
    m_notifier->set_desktop_entry(spec.app_id);
    return m_instance->claim(std::move(spec), m_args);
}

Result<std::shared_ptr<Window>> GtkPlatform::create_window(WindowSpec const& spec, WebViewSetup setup)
{
    if (!m_initialized)
        return fail(ErrorKind::Invalid, "the toolkit is not initialised");
    if (!m_loop->is_main_thread())
        return fail(ErrorKind::Invalid, "windows are created on the main thread");
    {
        // The lock is let go before the window is built. No other call can take the label in
        // between, because windows are added on the main thread alone.
        std::lock_guard lock(m_windows_mutex);
        if (m_windows.contains(spec.label))
            return fail(ErrorKind::Invalid, "a window labelled " + spec.label + " already exists");
    }
    // Made with the first window, so that a second launch, which ends at
    // its single-instance claim, never pays for WebKit.
    if (!m_web_context) {
        m_web_context = webkit_web_context_new();
        // The web process parses what the server sends: it runs under
        // bubblewrap, in namespaces of its own behind a seccomp filter, with
        // its D-Bus traffic filtered. WebKitGTK 4.1 leaves this off; it must
        // be asked for before the first web process starts.
        webkit_web_context_set_sandbox_enabled(web_context(m_web_context), TRUE);
    }
    auto window = std::make_shared<GtkAppWindow>(*m_loop, web_context(m_web_context), spec, std::move(setup));
    std::lock_guard lock(m_windows_mutex);
    m_windows.emplace(spec.label, window);
    return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkPlatform::find_window(std::string const& label)
{
    std::lock_guard lock(m_windows_mutex);
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

Result<std::vector<Rect>> GtkPlatform::monitors()
{
    // The posted call enters this function again on the main thread, passes this test and does the
    // real work there.
    if (!m_loop->is_main_thread())
        return m_loop->try_call_on_main<Result<std::vector<Rect>>>([this] { return monitors(); }, fail(ErrorKind::Unavailable, "the event loop is not running"));
    auto* display = m_initialized ? gdk_display_get_default() : nullptr;
    if (!display)
        return fail(ErrorKind::Unavailable, "no display");
    auto const count = gdk_display_get_n_monitors(display);
    std::vector<Rect> rects;
    rects.reserve(static_cast<std::size_t>(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        auto* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        // GDK speaks logical pixels; placement speaks physical ones.
        auto const scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        // A monitor at x 1920, sized 1920 by 1080 with scale 2, becomes x 3840, sized 3840 by
        // 2160.
        rects.push_back(Rect {
            .x = geometry.x * scale,
            .y = geometry.y * scale,
            .w = static_cast<std::uint32_t>(geometry.width * scale),
            .h = static_cast<std::uint32_t>(geometry.height * scale),
        });
    }
    return rects;
}

bool GtkPlatform::can_place_windows() const
{
#ifdef GDK_WINDOWING_X11
    // GDK built with X11 support may still be running on Wayland, so the display actually opened
    // decides.
    auto* display = m_initialized ? gdk_display_get_default() : nullptr;
    return display && GDK_IS_X11_DISPLAY(display);
#else
    return false;
#endif
}

Result<std::unique_ptr<Tray>> GtkPlatform::create_tray(TraySpec spec)
{
    if (!m_initialized)
        return fail(ErrorKind::Invalid, "the toolkit is not initialised");
    if (!m_loop->is_main_thread())
        return fail(ErrorKind::Invalid, "the tray icon is created on the main thread");
    return std::unique_ptr<Tray>(std::make_unique<GtkTray>(std::move(spec)));
}

Notifier& GtkPlatform::notifier()
{
    return *m_notifier;
}

Vault& GtkPlatform::vault()
{
    return *m_vault;
}

Result<> GtkPlatform::open_url(std::string const& url)
{
    auto launch = [this, url]() -> Result<> {
        // The browser gets the user's environment, not the one set for
        // drawing in this process.
        auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
        // This changes only the launched program's environment; the process keeps its own
        // variables.
        for (auto const& name : m_own_variables)
            g_app_launch_context_unsetenv(context.get(), name.c_str());
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri(url.c_str(), context.get(), error.out()))
            return fail(ErrorKind::Other, error.message("no application opens this link"));
        return {};
    };
    // Without a running loop nobody would take the work, so the caller launches the link itself.
    if (m_loop->is_main_thread() || !m_loop->running())
        return launch();
    return m_loop->try_call_on_main<Result<>>(launch, fail(ErrorKind::Unavailable, "the event loop has ended"));
}

Result<std::filesystem::path> GtkPlatform::user_config_dir(std::string const& app_id)
{
    auto const* config = g_get_user_config_dir();
    if (!config || !*config)
        return fail(ErrorKind::NotFound, "no per-user configuration folder");
    // The id must be a single path component: joining "/etc" would replace the configuration
    // folder altogether, and ".." would step out of it.
    if (app_id.empty() || app_id.find('/') != std::string::npos || app_id == "." || app_id == "..")
        return fail(ErrorKind::Invalid, "invalid application id");
    return std::filesystem::path(config) / app_id;
}

Result<std::unique_ptr<Thread>> GtkPlatform::spawn_thread(std::size_t stack_size, std::function<void()> body)
{
    return PosixThread::start(stack_size, std::move(body));
}

void GtkPlatform::call_in_pages(PageCall const& call)
{
    // The copied pointers keep the windows alive through the calls, which run with the mutex free;
    // it is not recursive, so a call that came back to find_window under the lock would deadlock.
    std::vector<std::shared_ptr<GtkAppWindow>> windows;
    {
        std::lock_guard lock(m_windows_mutex);
        for (auto const& [label, window] : m_windows)
            windows.push_back(window);
    }
    for (auto const& window : windows)
        window->web_view().call_function(call);
}

}
