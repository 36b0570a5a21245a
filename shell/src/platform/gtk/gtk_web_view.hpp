// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/restart_budget.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace quorvale::platform::gtk {

// One WebKitWebView with the program's scheme, scripts, message channel,
// navigation policy and script dialogs attached. Lives on the main thread; call_function may be
// called from any thread.
class GtkWebView final : public WebView {
public:
    GtkWebView(GtkEventLoop& loop, WebKitWebContext* context, std::string window_label, WebViewSetup setup);
    ~GtkWebView() override;
    GtkWebView(GtkWebView const&) = delete;
    GtkWebView& operator=(GtkWebView const&) = delete;

    void call_function(PageCall const&) override;

    GtkWidget* widget() const { return GTK_WIDGET(m_view); }
    void load_start_url();
    // What the view shows where its page has not painted (yet).
    void set_background(Rgb);

    // Called by the context's scheme router for requests of this view.
    void serve(WebKitURISchemeRequest*);
    // The web view a request of the program's scheme came from, or null.
    static GtkWebView* of(WebKitWebView*);

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    void let_webkit_draw();
    void show_failure();

    GtkEventLoop& m_loop;
    std::string const m_window_label;
    WebViewSetup const m_setup;
    WebKitUserContentManager* m_content;
    WebKitWebView* m_view;
    RestartBudget m_restarts;
    // Until the page of a new web process has committed, the view draws its
    // background itself instead of letting WebKit draw (see on_draw).
    bool m_page_committed { false };
};

// Registers `scheme` on the context once; its requests go to the GtkWebView
// they come from.
void register_app_scheme(WebKitWebContext*, std::string const& scheme);

// Cancels every download of the context as it starts: the program writes
// no files but its own, and WebKit would fetch them outside the page's
// policy and the carried root certificates.
void refuse_downloads(WebKitWebContext*);

}
