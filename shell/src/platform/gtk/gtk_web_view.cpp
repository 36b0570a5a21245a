// SPDX-License-Identifier: MIT
#include "platform/gtk/gtk_web_view.hpp"

#include "platform/gtk/g_ptr.hpp"
#include "platform/gtk/gtk_context_menu.hpp"
#include "platform/gtk/gtk_script_dialog.hpp"
#include "platform/trace/leg_trace.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>

namespace quorvale::platform::gtk {

namespace {

char const* const HOST_KEY = "quorvale-web-view";

// A crashed page is reloaded (its own start-up resumes the session), but a
// page that crashes again and again is given up on.
constexpr std::size_t PAGE_RESTARTS = 3;
constexpr auto PAGE_RESTART_WINDOW = std::chrono::minutes(1);

// Answers one page message; the WebKit reply object is only touched on the
// main thread, whichever thread answers.
class GtkReply final : public Reply {
public:
    GtkReply(GtkEventLoop& loop, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_loop(loop)
        , m_reply(webkit_script_message_reply_ref(reply))
        , m_context(GObjectPtr<JSCContext>::ref(context))
    {
    }
    ~GtkReply() override
    {
        // A handler that never answered must not leave the page's promise
        // pending forever.
        if (!m_answered.exchange(true))
            send(false, "\"no answer\"");
        else
            release();
    }

    void resolve(std::string json) override
    {
        if (!m_answered.exchange(true))
            send(true, std::move(json));
    }
    void reject(std::string json) override
    {
        if (!m_answered.exchange(true))
            send(false, std::move(json));
    }

private:
    void send(bool resolved, std::string json)
    {
        auto* reply = std::exchange(m_reply, nullptr);
        trace::note(trace::Leg::AnswerReady, reply);
        // The context goes with the answer, so its last reference is never
        // dropped on the answering thread: JavaScriptCore objects belong to
        // the main thread.
        auto answer = [reply, context = std::move(m_context), resolved, json = std::move(json)] {
            trace::note(trace::Leg::AnswerOnMain, reply);
            if (resolved) {
                // The page gets the JSON text itself: a value built here
                // would reach the page with its members in any order.
                auto* value = jsc_value_new_string(context.get(), json.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                // The rejection carries the JSON text as the error's message;
                // the page's bridge parses it back.
                webkit_script_message_reply_return_error_message(reply, json.c_str());
            }
            trace::note(trace::Leg::AnswerHanded, reply);
            webkit_script_message_reply_unref(reply);
        };
        if (m_loop.is_main_thread())
            answer();
        else
            m_loop.post(std::move(answer));
    }
    void release()
    {
        if (auto* reply = std::exchange(m_reply, nullptr))
            webkit_script_message_reply_unref(reply);
    }

    GtkEventLoop& m_loop;
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    std::atomic<bool> m_answered { false };
};

std::string query_of(std::string const& uri)
{
    auto const end = uri.find('#');
    auto const start = uri.find('?');
    if (start == std::string::npos || (end != std::string::npos && start > end))
        return {};
    return uri.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer)
{
    auto* host = GtkWebView::of(webkit_uri_scheme_request_get_web_view(request));
    if (!host) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for this web view");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    host->serve(request);
}

bool developer_extras_wanted()
{
    // The remote inspector that tests drive the page through needs them;
    // users get no developer tools.
    return std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER") || std::getenv("WEBKIT_INSPECTOR_SERVER");
}

}

void register_app_scheme(WebKitWebContext* context, std::string const& scheme)
{
    static std::set<std::pair<WebKitWebContext*, std::string>> registered;
    if (!registered.insert({ context, scheme }).second)
        return;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
    // Secure, so pages on it are a secure context with an origin of their
    // own (scheme://host); CORS-enabled, so module scripts load from it.
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void refuse_downloads(WebKitWebContext* context)
{
    static std::set<WebKitWebContext*> refusing;
    if (!refusing.insert(context).second)
        return;
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
        webkit_download_cancel(download);
    }), nullptr);
}

GtkWebView::GtkWebView(GtkEventLoop& loop, WebKitWebContext* context, std::string window_label, WebViewSetup setup)
    : m_loop(loop)
    , m_window_label(std::move(window_label))
    , m_setup(std::move(setup))
    , m_content(webkit_user_content_manager_new())
    , m_restarts(PAGE_RESTARTS, PAGE_RESTART_WINDOW)
{
    if (!m_setup.scheme.empty())
        register_app_scheme(context, m_setup.scheme);
    refuse_downloads(context);

    for (auto const& script : m_setup.scripts) {
        auto* user_script = webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, user_script);
        webkit_user_script_unref(user_script);
    }
    if (!m_setup.message_channel.empty()) {
        webkit_user_content_manager_register_script_message_handler_with_reply(m_content, m_setup.message_channel.c_str(), nullptr);
        auto const signal = "script-message-with-reply-received::" + m_setup.message_channel;
        g_signal_connect(m_content, signal.c_str(), G_CALLBACK(on_message), this);
    }

    auto* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", developer_extras_wanted() ? TRUE : FALSE,
        "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE,
        "enable-back-forward-navigation-gestures", FALSE,
        // The pages draw no WebGL, video or animation, so the GPU compositor
        // buys nothing; without a GPU (llvmpipe) it cost about 90 MiB of
        // memory over the program and its web process.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "user-content-manager", m_content,
        "settings", settings,
        nullptr));
    g_object_unref(settings);
    // The window holds the view through its widget tree; this reference
    // keeps it for as long as this object may be asked about it.
    g_object_ref_sink(m_view);
    g_object_set_data(G_OBJECT(m_view), HOST_KEY, this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
        return show_script_dialog(view, dialog);
    }), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // Before WebKit's own drawing, which it replaces until the page commits.
    g_signal_connect(m_view, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
}

GtkWebView::~GtkWebView()
{
    g_object_set_data(G_OBJECT(m_view), HOST_KEY, nullptr);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_content, this);
    g_object_unref(m_view);
    g_object_unref(m_content);
}

GtkWebView* GtkWebView::of(WebKitWebView* view)
{
    return view ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), HOST_KEY)) : nullptr;
}

void GtkWebView::load_start_url()
{
    if (!m_setup.start_url.empty())
        webkit_web_view_load_uri(m_view, m_setup.start_url.c_str());
}

void GtkWebView::set_background(Rgb colour)
{
    GdkRGBA const rgba { .red = colour.red / 255.0, .green = colour.green / 255.0, .blue = colour.blue / 255.0, .alpha = 1.0 };
    webkit_web_view_set_background_color(m_view, &rgba);
}

void GtkWebView::serve(WebKitURISchemeRequest* request)
{
    std::string const uri = webkit_uri_scheme_request_get_uri(request);
    char const* path = webkit_uri_scheme_request_get_path(request);
    SchemeRequest incoming { .uri = uri, .path = path && *path ? path : "/", .query = query_of(uri) };
    auto response = m_setup.scheme_handler ? m_setup.scheme_handler(incoming) : SchemeResponse { .status = 404 };

    // The stream takes the decoded file itself: WebKit reads it from there,
    // so it is never copied on its way.
    auto const size = response.body.size();
    auto* body = new std::string(std::move(response.body));
    auto* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    // Headers go in as HTTP headers, so WebKit enforces the
    // Content-Security-Policy of the page like a server's.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& header : response.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

void GtkWebView::call_function(PageCall const& call)
{
    // The arguments become one dictionary, each text a string of it; GLib
    // strings must be UTF-8 without a NUL, so any other text drops the call.
    // Built on the caller's thread: the main thread only passes it on.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (auto const& argument : call.arguments) {
        if (!g_utf8_validate(argument.text.data(), static_cast<gssize>(argument.text.size()), nullptr)
            || !g_utf8_validate(argument.name.data(), static_cast<gssize>(argument.name.size()), nullptr)) {
            g_variant_builder_clear(&builder);
            return;
        }
        g_variant_builder_add(&builder, "{sv}", argument.name.c_str(), g_variant_new_string(argument.text.c_str()));
    }
    std::shared_ptr<GVariant> const arguments(g_variant_ref_sink(g_variant_builder_end(&builder)), g_variant_unref);
    trace::note(trace::Leg::PageCallReady, arguments.get());
    auto run = [view = GObjectPtr<WebKitWebView>::ref(m_view), body = call.body, arguments] {
        trace::note(trace::Leg::PageCallOnMain, arguments.get());
        webkit_web_view_call_async_javascript_function(view.get(), body.c_str(), static_cast<gssize>(body.size()), arguments.get(),
            nullptr, nullptr, nullptr, nullptr, nullptr);
        trace::note(trace::Leg::PageCallHanded, arguments.get());
    };
    if (m_loop.is_main_thread())
        run();
    else
        m_loop.post(std::move(run));
}

gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<GtkWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the view cannot show it would save as a download: dropped.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    std::string const url = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link aimed at another window: never opened.
        if (self->m_setup.new_window_handler)
            self->m_setup.new_window_handler(url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (self->m_setup.navigation_filter && self->m_setup.navigation_filter(url) == NavigationDecision::Deny) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* GtkWebView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<GtkWebView*>(data);
    auto* request = webkit_navigation_action_get_request(action);
    std::string const url = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    if (self->m_setup.new_window_handler)
        self->m_setup.new_window_handler(url);
    return nullptr; // no view, no window
}

gboolean GtkWebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    keep_editing_items(menu);
    return webkit_context_menu_get_n_items(menu) == 0; // nothing left: no menu
}

gboolean GtkWebView::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* self = static_cast<GtkWebView*>(data);
    if (self->m_page_committed)
        return FALSE;
    // WebKit draws a view that has no frame of its page yet by asking its
    // web process for one and blocking the main thread until it comes, for
    // up to half a second. A web process that is still starting may itself
    // be waiting for this thread then, so the window's first draw cost the
    // launch those 500 ms every other time. Before its page has committed,
    // the view has nothing of the page to show anyway: it shows its
    // background, which is what WebKit would paint.
    GdkRGBA background;
    webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(widget), &background);
    gdk_cairo_set_source_rgba(cr, &background);
    cairo_paint(cr);
    return TRUE;
}

void GtkWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<GtkWebView*>(data)->let_webkit_draw();
}

gboolean GtkWebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data)
{
    // WebKit shows the failure itself.
    static_cast<GtkWebView*>(data)->let_webkit_draw();
    return FALSE;
}

void GtkWebView::let_webkit_draw()
{
    // No draw is asked for here: WebKit asks for one when its first frame
    // has come, and a draw asked for before would wait for that frame.
    m_page_committed = true;
}

void GtkWebView::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<GtkWebView*>(data);
    // A new web process starts without a frame of its page.
    self->m_page_committed = false;
    // Ended on purpose by the program itself: nothing to mend.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    if (self->m_restarts.try_restart(RestartBudget::Clock::now()))
        webkit_web_view_reload(view);
    else
        self->show_failure();
}

void GtkWebView::show_failure()
{
    // A native label: another page would need the web process that keeps
    // failing.
    auto* widget = GTK_WIDGET(m_view);
    auto* parent = gtk_widget_get_parent(widget);
    if (!parent || m_setup.failure_text.empty())
        return;
    auto* label = gtk_label_new(m_setup.failure_text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_container_add(GTK_CONTAINER(parent), label);
    gtk_widget_show(label);
}

gboolean GtkWebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    trace::note(trace::Leg::CallReceived, reply);
    auto* self = static_cast<GtkWebView*>(data);
    std::string body;
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        body = text.str();
    } else {
        GCharPtr json(jsc_value_to_json(value, 0));
        body = json.str();
    }
    // The sender is what WebKit knows of the view, never what the page says.
    // WebKitGTK does not say which frame posted; the policy keeps pages free
    // of frames, so the top document's URL is the sender's.
    auto const* uri = webkit_web_view_get_uri(self->m_view);
    MessageSender sender { .window_label = self->m_window_label, .page_url = uri ? uri : "" };
    auto answer = std::make_shared<GtkReply>(self->m_loop, reply, jsc_value_get_context(value));
    if (self->m_setup.message_handler)
        self->m_setup.message_handler(sender, body, answer);
    return TRUE;
}

}
