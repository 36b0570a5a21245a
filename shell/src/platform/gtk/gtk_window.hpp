// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/gtk/gtk_web_view.hpp"
#include "platform/window.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvale::platform::gtk {

// A GtkWindow holding one web view. GTK is only touched on the main thread;
// see Window for how calls from other threads are carried there.
class GtkAppWindow final : public Window {
public:
    GtkAppWindow(GtkEventLoop& loop, WebKitWebContext* context, WindowSpec const& spec, WebViewSetup setup);
    ~GtkAppWindow() override;
    GtkAppWindow(GtkAppWindow const&) = delete;
    GtkAppWindow& operator=(GtkAppWindow const&) = delete;

    std::string const& label() const override { return m_label; }
    WebView& web_view() override { return m_web_view; }

    Result<> show() override;
    Result<> hide() override;
    Result<> unminimize() override;
    Result<> focus() override;
    Result<> maximize() override;
    Result<> set_content_size(Size) override;
    Result<> set_position(Position) override;

    bool is_visible() const override;
    bool is_focused() const override;
    Result<WindowPlacement> placement() const override;

    void set_event_handler(WindowEventHandler) override;

private:
    Result<> request(std::function<Result<>()> on_main);

    int scale() const;
    Rect current_geometry() const;
    void deliver(WindowEvent const&);
    bool window_manager_says_not_normal() const;
    bool shows_normal_rect() const; // neither maximised, minimised nor full screen, by GDK or the window manager
    void paint_backdrop();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_look_changed(GObject*, GParamSpec*, gpointer self);

    GtkEventLoop& m_loop;
    std::string const m_label;
    GtkWebView m_web_view;
    GtkWindow* m_window;
    std::optional<Backdrop> const m_backdrop;
    GtkCssProvider* m_backdrop_style { nullptr };
    GtkSettings* m_settings { nullptr };

    // Main-thread state.
    Rect m_normal;               // the restored rectangle, physical pixels
    Rect m_last_configure;       // outer position and content size of the latest configure
    bool m_placed { false };     // first mapped: later configures are moves or resizes
    GdkWindowState m_state { static_cast<GdkWindowState>(0) };

    mutable std::mutex m_handler_mutex;
    std::shared_ptr<WindowEventHandler> m_handler;
};

}
