// SPDX-License-Identifier: MIT
// The desktop backend against a real private desktop (Xvfb, openbox, the
// Secret Service, a notification daemon): run through with-desktop.sh.
#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/gtk/gtk_notifier.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_web_view.hpp"

#include "platform/gtk/gtk_context_menu.hpp"
#include "../vault_contract.hpp"
#include "started_desktop.hpp"
#include "main_loop_wait.hpp"
#include "web_processes.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

using namespace quorvale;
using namespace quorvale::platform;
using namespace std::chrono_literals;
using quorvale::test::iterate_until;
using quorvale::test::started_desktop;
using quorvale::test::web_processes;
using nlohmann::json;

namespace {

// Shared by the two callbacks of spawn_helper and the caller that waits on it. `exit_status` stays
// -1 until the child ends on its own, and also when a signal ends it. `exited` is set on a failed
// spawn too, so a wait for it ends at once instead of running into its time limit.
struct Spawned {
    int exit_status { -1 };
    bool exited { false };
    std::string out;
};

// Runs the helper process while the main context keeps turning, so this
// process can answer it.
std::shared_ptr<Spawned> spawn_helper(std::vector<std::string> args)
{
    // The program's path comes first: it is what gets executed and also the child's argv[0].
    // Callers pass just the arguments after it, so `{ "launch", id }` becomes path, "launch", id.
    args.insert(args.begin(), QUORVALE_PLATFORM_HELPER);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // The array must end in a null pointer. Its other entries point into the strings of `args`, so
    // `args` may not be changed between filling `argv` and the spawn.
    argv.push_back(nullptr);
    auto result = std::make_shared<Spawned>();
    GPid pid;
    gint out_fd;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status to the child watch below; without it GLib would
    // collect the child itself. The null environment means the helper inherits this process's
    // current one, which the test without XDG_RUNTIME_DIR depends on. Just standard output is
    // piped; standard error stays shared with the test.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
        ADD_FAILURE() << "spawn failed: " << error->message;
        g_error_free(error);
        // There is no process to wait for, so the result is finished with its status still -1 and
        // no output.
        result->exited = true;
        return result;
    }
    auto* channel = g_io_channel_unix_new(out_fd);
    // The channel takes over the pipe's descriptor and closes it when the last reference goes, so
    // nothing else may close `out_fd`.
    g_io_channel_set_close_on_unref(channel, TRUE);
    // Collects output in pieces of up to 512 bytes while the main loop turns. The watch stays for
    // NORMAL and AGAIN and removes itself at end of file or on an error. It holds a heap copy of
    // the shared pointer, deleted by the notify function, so the result outlives a caller that has
    // stopped looking at it.
    g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, GIOCondition(G_IO_IN | G_IO_HUP), [](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
        char buffer[512];
        gsize read = 0;
        auto const status = g_io_channel_read_chars(source, buffer, sizeof buffer, &read, nullptr);
        (*static_cast<std::shared_ptr<Spawned>*>(data))->out.append(buffer, read);
        return status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN;
    },
        new std::shared_ptr<Spawned>(result), [](gpointer data) { delete static_cast<std::shared_ptr<Spawned>*>(data); });
    // The watch keeps its own reference to the channel. With this one dropped, removal of the
    // watch is what closes the pipe.
    g_io_channel_unref(channel);
    // A second source, independent of the output watch: the loop may report the exit before the
    // last output has been read, or after. A caller that needs both has to wait for both. It owns
    // a shared pointer of its own, as the output watch does.
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, [](GPid child, gint status, gpointer data) {
        auto& spawned = **static_cast<std::shared_ptr<Spawned>*>(data);
        // The raw wait status is decoded here: a child that returns 3 gives 3, while one killed by
        // a signal has no exit code and gives -1.
        spawned.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        spawned.exited = true;
        g_spawn_close_pid(child);
    },
        new std::shared_ptr<Spawned>(result), [](gpointer data) { delete static_cast<std::shared_ptr<Spawned>*>(data); });
    return result;
}

// Runs a helper to its end and returns what it wrote to standard output. The main loop turns
// meanwhile, so a helper that talks to this process gets its answer. The second wait looks for the
// closing newline and its result is ignored: a helper that printed nothing costs two seconds and
// yields an empty string.
std::string run_helper(std::vector<std::string> args)
{
    auto spawned = spawn_helper(std::move(args));
    EXPECT_TRUE(iterate_until([&] { return spawned->exited; }));
    // Output may trail the exit notice by one iteration.
    iterate_until([&] { return !spawned->out.empty() && spawned->out.back() == '\n'; }, 2s);
    return spawned->out;
}

// Makes names such as "page-4711-1" from the stem, the process id and a counter. The process id
// separates test processes that share one desktop, the counter separates names within this one, so
// windows, vault items and instance sockets of different tests do not meet.
std::string unique(std::string const& stem)
{
    static int counter = 0;
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// The address a window's web view shows, asked of WebKit itself.
std::string shown_url(Window& window)
{
    // The cast is unchecked: the window has to come from the GTK backend. A view without an
    // address gives null, which becomes an empty string here.
    auto const& view = static_cast<gtk::GtkWebView&>(window.web_view());
    auto const* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view.widget()));
    return uri ? uri : "";
}

// Searches the process's toplevels by title and returns the last match, or null. A window without
// a title is skipped before the comparison, so a search for "" does not match it. The pointer is
// borrowed from GTK and no reference is taken.
GtkWindow* toplevel_titled(std::string const& title)
{
    GtkWindow* found = nullptr;
    auto* list = gtk_window_list_toplevels();
    for (auto* node = list; node; node = node->next) {
        auto* window = GTK_WINDOW(node->data);
        if (gtk_window_get_title(window) && title == gtk_window_get_title(window))
            found = window;
    }
    // Frees the list's nodes alone; the windows in it still belong to GTK.
    g_list_free(list);
    return found;
}

// The web view inside a window of the backend.
WebKitWebView* web_view_in(GtkWindow* window)
{
    // Accepts null, so the result of toplevel_titled can be passed straight in. The type check
    // matters because a window's child can be something else: after too many crashes it is a
    // label, and this returns null.
    auto* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// What is in `a` and not in `b`, used to find the processes that appeared between two snapshots:
// {10, 12, 15} minus {10, 12} is {15}. set_difference needs sorted input, which std::set provides.
std::set<int> minus(std::set<int> const& a, std::set<int> const& b)
{
    std::set<int> out;
    std::ranges::set_difference(a, b, std::inserter(out, out.end()));
    return out;
}

// The texts of the context menu on screen, or nothing when none is shown.
std::optional<std::vector<std::string>> shown_context_menu()
{
    // The optional keeps "no menu" apart from "a menu without items", so a test can poll until it
    // has a value.
    std::optional<std::vector<std::string>> texts;
    auto* list = gtk_window_list_toplevels();
    for (auto* node = list; node; node = node->next) {
        auto* window = GTK_WINDOW(node->data);
        // GTK puts a popped-up menu inside a toplevel of its own, so the menu is found as that
        // window's child. The mapped check leaves out menus that exist but are not on screen.
        auto* child = gtk_bin_get_child(GTK_BIN(window));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child))
            continue;
        // Starts an empty list for this menu, so items of two menus are not mixed. Should several
        // be mapped, the last one in the list is returned.
        texts.emplace();
        auto* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (auto* item = items; item; item = item->next) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(item->data))
                texts->push_back("-");
            else if (auto const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)))
                texts->push_back(label);
        }
        g_list_free(items);
        // Reading the menu also closes it, so its grab does not hold up later input. A poll
        // therefore gets the texts once, and the caller has to keep them.
        gtk_menu_popdown(GTK_MENU(child));
    }
    g_list_free(list);
    return texts;
}

// The entry page. Its inline script is there to be blocked by POLICY, so `inlineRan` stays unset.
// The link is the first thing in the body and its text is long, which gives the right click at a
// fixed point something to hit. The second link carries the download attribute for the download
// test.
char const* const PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><title>page</title>
<script>window.inlineRan = true;</script>
<script src="/page.js"></script></head><body><a id="link" href="/second.html">a link to press with the right button,
a link to press with the right button</a><p><a id="save" href="/large.bin" download="large.bin">save</a></body></html>)";

// Runs as the page loads and posts three messages whose answers come back as further messages:
// "loaded" leads to "reply", "reject-me" to "rejected" and "from-thread" to "thread-reply". `post`
// is a global constant, so scripts that tests run later can call it. `tryOpen` is just defined
// here and called by the test of new windows.
char const* const PAGE_SCRIPT = R"(
const post = (o) => window.webkit.messageHandlers.test.postMessage(JSON.stringify(o));
post({ kind: 'loaded', early: window.__early, inline: window.inlineRan === true, origin: location.origin })
  .then((v) => post({ kind: 'reply', value: v }), (e) => post({ kind: 'reply-error', text: String(e) }));
post({ kind: 'reject-me' })
  .then((v) => post({ kind: 'unexpected', value: v }),
        (e) => post({ kind: 'rejected', text: (e && e.message !== undefined) ? e.message : String(e) }));
post({ kind: 'from-thread' }).then((v) => post({ kind: 'thread-reply', value: v }));
window.tryOpen = () => { const w = window.open('https://popup.invalid/x'); post({ kind: 'opened', isNull: w === null }); };
)";

// Runs before every page script: proves its order and leaves a mark.
char const* const USER_SCRIPT = R"(
window.__early = { scripts: document.getElementsByTagName('script').length, href: location.href };
)";

// Without 'unsafe-inline', script-src 'self' lets /page.js run and blocks the script written in
// the page. connect-src 'none' stops fetches and frame-src 'none' stops frames, so tests that need
// either one first navigate to a page sent without this header.
char const* const POLICY = "default-src 'self'; script-src 'self'; connect-src 'none'; frame-src 'none'";

// A body larger than any single read, with every byte value in it
// (zeros included), so a truncated, cut-at-NUL or reordered copy shows.
std::string const& large_body()
{
    // Built on the first call and kept for the rest of the run, so the scheme handler and the
    // checks read the same bytes and the returned reference stays valid.
    static std::string const body = [] {
        // 3 MiB plus 17 makes 3145745 bytes. The odd remainder keeps the end of the body off any
        // round buffer boundary.
        std::string bytes(3 * 1024 * 1024 + 17, '\0');
        // 131 is odd, so within a block of 256 positions i * 131 takes each byte value once.
        // Adding i / 256 shifts the next block by one, so neighbouring blocks differ: position 0
        // holds 0, position 1 holds 131 and position 256 holds 1. Swapped or repeated blocks
        // therefore change the hash.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 256) % 256);
        return bytes;
    }();
    return body;
}

// The same polynomial hash as the script in the fetch test, wrapping modulo 2^32, so two numbers
// can be compared instead of megabytes. Bytes 1 and 2 give 1 * 31 + 2 = 33. Changing the factor on
// one side means changing it on the other.
std::uint32_t body_hash(std::string const& bytes)
{
    // Unsigned, so overflow wraps by definition. The cast to unsigned char below matters as well:
    // a plain char may be signed, and byte 0xff would then count as -1, while the page counts it
    // as 255.
    std::uint32_t hash = 0;
    for (auto const byte : bytes)
        hash = hash * 31 + static_cast<unsigned char>(byte);
    return hash;
}

// What a page said to the native side. Shared with the window's handlers,
// which live as long as the window, that is, beyond the test.
struct PageLog {
    std::vector<SchemeRequest> requests;
    std::vector<MessageSender> senders;
    // In order of arrival. A body that is not JSON is kept as a discarded value, so readers check
    // is_object() before they ask for a member.
    std::vector<json> messages;
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    // Started by the message handler to answer from outside the main thread. They must be joined
    // before the log is destroyed, as destroying a joinable std::thread ends the program; TearDown
    // does it.
    std::vector<std::thread> threads;
};

// A window with a page on the program's scheme, and everything the page
// says to the native side.
class PageWindow : public ::testing::Test {
protected:
    // Builds the window with handlers that write to the log, then turns the main loop until the
    // page has loaded, its script has run and one answer has made the trip from a worker thread
    // back to the page. Tests start from that state. Other answers of the page script may still be
    // on their way.
    void SetUp() override
    {
        m_title = unique("page");
        // The handlers capture this copy and not `this`. They live as long as the window, which
        // may be longer than the fixture, and the shared pointer keeps the log alive for them.
        auto log = m_log;
        WebViewSetup setup {
            .scheme = "quorvale",
            .scheme_handler = [log](SchemeRequest const& request) {
                // Recorded before the answer is chosen, so paths that fall through to the default
                // page are logged too.
                log->requests.push_back(request);
                if (request.path == "/page.js")
                    return SchemeResponse { .status = 200, .headers = { { "Content-Type", "text/javascript" } }, .body = PAGE_SCRIPT };
                // Sent without POLICY, whose frame-src would forbid both frames. One frame points
                // to an address the navigation filter denies, the other to one it allows.
                if (request.path == "/frames.html")
                    return SchemeResponse { .status = 200, .headers = { { "Content-Type", "text/html" } },
                        .body = R"(<!doctype html><iframe src="https://framed.invalid/inner"></iframe><iframe src="/second.html"></iframe>)" };
                // An octet stream is a type the view cannot display. That makes this path serve
                // two tests: the fetch of a large body and the navigation that would end in a
                // download.
                if (request.path == "/large.bin")
                    return SchemeResponse { .status = 200, .headers = { { "Content-Type", "application/octet-stream" } }, .body = large_body() };
                // The length is given because the text holds a zero byte: built from the bare
                // literal, the string would end after "tea". The unusual status and the header
                // value with a space, a semicolon and an equals sign show whether they pass
                // unchanged.
                if (request.path == "/teapot")
                    return SchemeResponse { .status = 418, .headers = { { "Content-Type", "text/plain" }, { "X-Quorvale-Check", "a b;c=d" } }, .body = std::string("tea\0pot", 7) };
                if (request.path == "/second.html")
                    return SchemeResponse { .status = 200, .headers = { { "Content-Type", "text/html" } }, .body = "<!doctype html><title>second</title>second" };
                // The answer for any path not named above, /index.html among them. It is the one
                // answer here that carries POLICY.
                return SchemeResponse { .status = 200, .headers = { { "Content-Type", "text/html" }, { "Content-Security-Policy", POLICY } }, .body = PAGE };
            },
            .scripts = { UserScript { USER_SCRIPT } },
            .message_channel = "test",
            .message_handler = [log](MessageSender const& sender, std::string const& body, std::shared_ptr<Reply> reply) {
                // Parsing is told not to throw: text that is not JSON gives a discarded value,
                // which is logged like the rest and answered with null at the end of the chain.
                auto message = json::parse(body, nullptr, false);
                log->senders.push_back(sender);
                log->messages.push_back(message);
                auto const kind = message.is_object() ? message.value("kind", "") : "";
                // The kind picks how the reply is used: resolved or rejected here, resolved on a
                // thread, dropped unanswered on a thread, or answered by two threads at once.
                // Other kinds, such as the reports tests wait for, are resolved with null so that
                // their promises settle.
                if (kind == "loaded")
                    reply->resolve(R"({"ok":1,"a":2})");
                else if (kind == "reject-me")
                    reply->reject(R"("nope")");
                else if (kind == "from-thread")
                    log->threads.emplace_back([reply] { reply->resolve("42"); });
                else if (kind == "drop-on-thread")
                    log->threads.emplace_back([reply = std::move(reply)]() mutable { reply.reset(); });
                else if (kind == "answer-twice") {
                    // This thread and the next race for the same reply. Within this one the order
                    // is fixed: "late" comes after "1", so at the time of the rejection an answer
                    // has been given, whichever thread came first.
                    log->threads.emplace_back([reply] { reply->resolve("1"); reply->reject(R"("late")"); });
                    log->threads.emplace_back([reply] { reply->resolve("2"); });
                }
                else
                    reply->resolve("null");
            },
            .navigation_filter = [log](std::string const& url) {
                log->navigations.push_back(url);
                return url.starts_with("quorvale://localhost/") ? NavigationDecision::Allow : NavigationDecision::Deny;
            },
            .new_window_handler = [log](std::string const& url) { log->new_windows.push_back(url); },
            .start_url = "quorvale://localhost/index.html",
            .failure_text = "the page gave up",
        };
        // Has to be taken before the window is created. The crash test subtracts this snapshot
        // from a later one to find the process that serves this page.
        m_web_processes_before = web_processes();
        auto created = started_desktop().create_window(WindowSpec { .label = m_title, .title = m_title, .size = { 640, 480 } }, std::move(setup));
        ASSERT_TRUE(created) << created.error().message;
        m_window = *created;
        ASSERT_TRUE(m_window->show());
        // "thread-reply" stands for the whole chain: scheme answer, page script, message to the
        // native side, and an answer resolved on another thread. A failure here ends the test
        // before its body runs.
        ASSERT_TRUE(iterate_until([&] { return message("thread-reply") != nullptr; })) << "the page did not finish loading";
    }
    // Also runs when SetUp failed half way, so the window may be null. The joins come first and do
    // not turn the main loop: a thread that answers a reply must be able to finish without the
    // main thread's help.
    void TearDown() override
    {
        for (auto& thread : m_log->threads)
            thread.join();
        m_log->threads.clear();
        if (m_window) {
            // A test's handler may refer to local variables of its body, which are gone by now.
            // The window can outlive the fixture, so the handler is removed before hiding can
            // raise another event.
            m_window->set_event_handler({});
            m_window->hide();
        }
    }

    // Runs `body` in the page, as a function without arguments.
    void run(std::string body) { m_window->web_view().call_function({ .body = std::move(body), .arguments = {} }); }

    // Returns the first message of a kind, or null. The pointer goes into the log's vector and may
    // dangle once another message arrives, so look it up again after each wait. Because the first
    // one counts, a test that repeats a question needs a new kind each time.
    json const* message(std::string const& kind) const
    {
        for (auto const& message : m_log->messages) {
            if (message.is_object() && message.value("kind", "") == kind)
                return &message;
        }
        return nullptr;
    }

    std::string m_title;
    std::set<int> m_web_processes_before;
    std::shared_ptr<Window> m_window;
    // Declared before the references below because members are initialised in this order and those
    // bind to the log's vectors. They are shorthand for the tests, not copies.
    std::shared_ptr<PageLog> m_log { std::make_shared<PageLog>() };
    std::vector<SchemeRequest>& m_requests { m_log->requests };
    std::vector<MessageSender>& m_senders { m_log->senders };
    std::vector<std::string>& m_navigations { m_log->navigations };
    std::vector<std::string>& m_new_windows { m_log->new_windows };
};

}

TEST_F(PageWindow, ServesThePageUnderItsPolicyWithTheUserScriptFirst)
{
    auto const* loaded = message("loaded");
    ASSERT_NE(loaded, nullptr);
    // The page's own script ran, the inline one was blocked by the header.
    EXPECT_FALSE((*loaded)["inline"].get<bool>());
    EXPECT_EQ((*loaded)["origin"], "quorvale://localhost");
    // The user script ran before any script element existed.
    EXPECT_EQ((*loaded)["early"]["scripts"], 0);
    EXPECT_EQ((*loaded)["early"]["href"], "quorvale://localhost/index.html");

    // At least two, since the page may ask for more. The order of the first two is fixed: the
    // script's address is known only after the page itself has been received.
    ASSERT_GE(m_requests.size(), 2u);
    EXPECT_EQ(m_requests[0].path, "/index.html");
    EXPECT_EQ(m_requests[1].path, "/page.js");
    EXPECT_EQ(m_requests[1].uri, "quorvale://localhost/page.js");

    ASSERT_FALSE(m_senders.empty());
    EXPECT_EQ(m_senders[0].window_label, m_title);
    EXPECT_EQ(m_senders[0].page_url, "quorvale://localhost/index.html");
}

TEST_F(PageWindow, RepliesReachThePageFromAnyThread)
{
    // SetUp waited for "thread-reply" alone, so these two have to be waited for here. The page
    // reports them after its promises have settled.
    ASSERT_TRUE(iterate_until([&] { return message("reply") && message("rejected"); }));
    // An answer reaches the page as its JSON text, byte for byte, so the
    // page script can parse it with its members in the order written.
    EXPECT_EQ((*message("reply"))["value"], R"({"ok":1,"a":2})");
    // A rejection carries the JSON text as the error's message.
    EXPECT_EQ((*message("rejected"))["text"], "\"nope\"");
    EXPECT_EQ((*message("thread-reply"))["value"], "42");
    // The page posts "unexpected" if its "reject-me" promise is resolved instead of rejected.
    EXPECT_EQ(message("unexpected"), nullptr);
}

TEST_F(PageWindow, AReplyAnswersOnceAndADroppedOneSaysSo)
{
    // The page's own script holds the global `post`; this one reuses it.
    run(R"({
      const settle = (p) => p.then((v) => ({ value: v }), (e) => ({ error: e && e.message !== undefined ? e.message : String(e) }));
      settle(post({ kind: 'drop-on-thread' })).then((r) => post({ kind: 'dropped', ...r }));
      settle(post({ kind: 'answer-twice' })).then((r) => post({ kind: 'twice', ...r }));
    })");
    // Both promises must settle. A dropped reply that left its promise open would show up here as
    // a timeout.
    ASSERT_TRUE(iterate_until([&] { return message("dropped") && message("twice"); }));
    // Releasing the last reference to an unanswered reply rejects the promise with a JSON string.
    // Its quotes are part of the text, as with "nope" above.
    EXPECT_EQ((*message("dropped"))["error"], "\"no answer\"");
    auto const& twice = *message("twice");
    ASSERT_TRUE(twice.contains("value")) << twice.dump();
    // Either thread may be first, so both values are right. "late" cannot be: the thread that
    // sends it has resolved with "1" before, so the reply is already answered by then.
    EXPECT_TRUE(twice["value"] == "1" || twice["value"] == "2") << twice.dump();
}

TEST_F(PageWindow, NativeScriptsAndCallsReachThePage)
{
    // Arguments arrive as the very texts given, whatever script they hold.
    std::string const text = "\");post({kind:'injected'});//</script>\u2028\U0001F600'`${1}";
    // `kind` and `text` are the named arguments of the call, seen as variables in the script.
    // `early` reads the object set by the user script, which shows that calls run where that
    // script left its mark.
    std::string const echo = "window.webkit.messageHandlers.test.postMessage(JSON.stringify({kind, text, early: !!window.__early}))";
    started_desktop().call_in_pages({ .body = echo, .arguments = { { .name = "kind", .text = "native" }, { .name = "text", .text = text } } });
    // A text that is not UTF-8 cannot travel: its call is dropped.
    started_desktop().call_in_pages({ .body = echo, .arguments = { { .name = "kind", .text = "not-utf8" }, { .name = "text", .text = "\xff" } } });
    // Both calls come from a thread that is joined before the main loop turns again. They must
    // therefore hand their work over and return; a call that waited for the main thread would hang
    // here. The second one also carries an empty argument.
    std::thread([this, &echo] {
        run("window.webkit.messageHandlers.test.postMessage(JSON.stringify({kind: 'native-thread'}))");
        m_window->web_view().call_function({ .body = echo, .arguments = { { .name = "kind", .text = "call-thread" }, { .name = "text", .text = "" } } });
    }).join();
    ASSERT_TRUE(iterate_until([&] { return message("native") && message("native-thread") && message("call-thread"); }));
    EXPECT_TRUE((*message("native"))["early"].get<bool>());
    EXPECT_EQ((*message("native"))["text"], text);
    EXPECT_EQ((*message("call-thread"))["text"], "");
    // Checked after the wait on purpose. This call was made before the two from the thread, and
    // their messages have arrived, so one that had not been dropped would have been seen too.
    EXPECT_EQ(message("not-utf8"), nullptr);
    EXPECT_EQ(message("injected"), nullptr);
}

TEST_F(PageWindow, DeniedNavigationLeavesThePageWhereItIs)
{
    run("location.href = 'https://denied.invalid/elsewhere'");
    // The filter has to have seen the address before the page is questioned. Otherwise the next
    // script could report the old address just because the navigation had not begun.
    ASSERT_TRUE(iterate_until([&] { return std::ranges::find(m_navigations, "https://denied.invalid/elsewhere") != m_navigations.end(); }));
    run("window.webkit.messageHandlers.test.postMessage(JSON.stringify({kind: 'still-here', href: location.href}))");
    ASSERT_TRUE(iterate_until([&] { return message("still-here") != nullptr; }));
    EXPECT_EQ((*message("still-here"))["href"], "quorvale://localhost/index.html");
    EXPECT_EQ(shown_url(*m_window), "quorvale://localhost/index.html");

    // The counterpart: an address the filter allows does change the page, so the earlier result
    // comes from the refusal and not from a view that no longer navigates.
    run("location.href = 'quorvale://localhost/second.html'");
    ASSERT_TRUE(iterate_until([&] { return shown_url(*m_window) == "quorvale://localhost/second.html"; }));
}

TEST_F(PageWindow, FrameNavigationsPassTheFilterToo)
{
    run("location.href = 'quorvale://localhost/frames.html'");
    auto const requested = [&](std::string const& path) {
        return std::ranges::any_of(m_requests, [&](SchemeRequest const& r) { return r.path == path; });
    };
    // The second frame's page is requested when its navigation has been allowed. The denied frame
    // stands before it in the markup, so the log is read for both after this point.
    ASSERT_TRUE(iterate_until([&] { return requested("/second.html"); }));
    EXPECT_NE(std::ranges::find(m_navigations, "https://framed.invalid/inner"), m_navigations.end());
    EXPECT_NE(std::ranges::find(m_navigations, "quorvale://localhost/second.html"), m_navigations.end());
    // Navigations inside frames leave the window's own address alone.
    EXPECT_EQ(shown_url(*m_window), "quorvale://localhost/frames.html");
}

TEST_F(PageWindow, SchemeAnswersKeepTheirStatusHeadersAndEveryByte)
{
    // The entry page forbids fetches; this one has no policy.
    run("location.href = 'quorvale://localhost/second.html'");
    ASSERT_TRUE(iterate_until([&] { return shown_url(*m_window) == "quorvale://localhost/second.html"; }));
    // Runs in a function of its own, so its `post` hides the global one. Math.imul and >>> 0 keep
    // the hash at 32 unsigned bits, as body_hash does; plain multiplication in JavaScript would
    // lose low bits. A failed fetch is posted under the same kind with an `error` member, so the
    // wait below ends either way.
    run(R"(
      const post = (o) => window.webkit.messageHandlers.test.postMessage(JSON.stringify(o));
      const hash = (bytes) => { let h = 0; for (const b of bytes) h = (Math.imul(h, 31) + b) >>> 0; return h; };
      (async () => {
        const large = await fetch('/large.bin');
        const bytes = new Uint8Array(await large.arrayBuffer());
        const teapot = await fetch('/teapot');
        const tea = new Uint8Array(await teapot.arrayBuffer());
        post({ kind: 'fetched', status: large.status, length: bytes.length, hash: hash(bytes),
               teaStatus: teapot.status, check: teapot.headers.get('X-Quorvale-Check'),
               type: teapot.headers.get('Content-Type'), tea: Array.from(tea) });
      })().catch((e) => post({ kind: 'fetched', error: String(e) }));
    )");
    ASSERT_TRUE(iterate_until([&] { return message("fetched") != nullptr; }));
    auto const& fetched = *message("fetched");
    ASSERT_FALSE(fetched.contains("error")) << fetched.dump();
    EXPECT_EQ(fetched["status"], 200);
    EXPECT_EQ(fetched["length"], large_body().size());
    EXPECT_EQ(fetched["hash"], body_hash(large_body()));
    EXPECT_EQ(fetched["teaStatus"], 418);
    EXPECT_EQ(fetched["check"], "a b;c=d");
    EXPECT_EQ(fetched["type"], "text/plain");
    // The seven bytes of "tea", a zero and "pot". A copy that stopped at the zero would have
    // three.
    EXPECT_EQ(fetched["tea"], json({ 116, 101, 97, 0, 112, 111, 116 }));
}

TEST_F(PageWindow, NewWindowsAreRefusedAfterTheHandlerSawThem)
{
    run("tryOpen()");
    ASSERT_TRUE(iterate_until([&] { return message("opened") != nullptr; }));
    EXPECT_TRUE((*message("opened"))["isNull"].get<bool>());
    EXPECT_EQ(m_new_windows, (std::vector<std::string> { "https://popup.invalid/x" }));
    // A new window might have come up under an empty title, so none with such a title may be
    // found.
    EXPECT_EQ(toplevel_titled(""), nullptr);
}

TEST_F(PageWindow, CloseButtonOnlyRaisesCloseRequested)
{
    int closes = 0;
    m_window->set_event_handler([&](WindowEvent const& event) {
        if (std::holds_alternative<window_event::CloseRequested>(event))
            ++closes;
    });
    auto* native = toplevel_titled(m_title);
    ASSERT_NE(native, nullptr);
    // Asks for the close as the title bar's button does. The request is handled by the main loop,
    // so the event arrives in the wait below and not inside this call.
    gtk_window_close(native);
    ASSERT_TRUE(iterate_until([&] { return closes == 1; }));
    // The event leaves everything in place: the window is still visible, it is the same GTK
    // window, and the desktop still finds it by its label. Hiding it is up to the program, which
    // the lines below do.
    EXPECT_TRUE(m_window->is_visible());
    EXPECT_EQ(toplevel_titled(m_title), native);
    EXPECT_EQ(started_desktop().find_window(m_title), m_window);
    ASSERT_TRUE(m_window->hide());
    EXPECT_FALSE(m_window->is_visible());
    ASSERT_TRUE(m_window->show());
    EXPECT_TRUE(m_window->is_visible());
}


// Builds a menu by hand with groups to keep and groups to drop, filters it in place and compares
// what is left. Groups are parted by separators, with one more at the very start, so that dropping
// a whole group leaves separators next to each other for the filter to merge.
TEST(GtkContextMenu, KeepsOnlyCopyPasteSelectionAndSpelling)
{
    auto* menu = webkit_context_menu_new();
    auto const add = [&](WebKitContextMenuAction action) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    };
    auto const separator = [&] { webkit_context_menu_append(menu, webkit_context_menu_item_new_separator()); };
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK);
    add(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW);
    add(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK);
    add(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW);
    add(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK);
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK);
    add(WEBKIT_CONTEXT_MENU_ACTION_RELOAD);
    add(WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW);
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS);
    add(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING);
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_CUT);
    add(WEBKIT_CONTEXT_MENU_ACTION_COPY);
    add(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
    add(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL);
    separator();
    add(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK);
    add(WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW);
    add(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);

    gtk::keep_editing_items(menu);
    // Separators are written down as NO_ACTION, so one comparison covers both the items and the
    // places between them.
    std::vector<WebKitContextMenuAction> kept;
    for (auto* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        kept.push_back(webkit_context_menu_item_is_separator(item) ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION : webkit_context_menu_item_get_stock_action(item));
    }
    // Separators only between groups that are left, none at either end.
    auto const SEPARATOR = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    // The leading separator goes, copying the link stays, and the image and navigation groups
    // vanish along with their separators, leaving one before the spelling group. The media and
    // inspector group at the end goes together with the separator before it.
    EXPECT_EQ(kept, (std::vector<WebKitContextMenuAction> {
                        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, SEPARATOR,
                        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, SEPARATOR,
                        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL }));
    g_object_unref(menu);
}

TEST_F(PageWindow, ARightClickOnALinkOffersNoWayToOpenOrSaveIt)
{
    auto* native = toplevel_titled(m_title);
    ASSERT_NE(native, nullptr);
    // The X server knows the window's place only once it is mapped; the pointer is moved relative
    // to that window.
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    // The link's first line starts at the page's margin.
    auto const command = "xdotool search --name '^" + m_title + "$' mousemove --window %1 40 16 click 3";
    // std::system blocks the main loop until xdotool has sent its input. The click is therefore
    // handled in the wait that follows.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::optional<std::vector<std::string>> menu;
    ASSERT_TRUE(iterate_until([&] { return (menu = shown_context_menu()).has_value(); })) << "no context menu came up";
    // WebKit's own menu for a link would offer "Open Link", "Open Link in
    // New Window", "Download Linked File" and "Copy Link Location".
    EXPECT_EQ(*menu, (std::vector<std::string> { "Copy Link Loc_ation" }));
}

namespace {

// The modal dialog of the program's own that is up on `parent`, or null.
GtkMessageDialog* shown_page_dialog(GtkWindow* parent)
{
    // A dialog counts when it is mapped and transient for `parent`, so one still being set up, or
    // one on another window, is not taken for it. Callers poll this both for the dialog to appear
    // and for it to go.
    GtkMessageDialog* found = nullptr;
    auto* list = gtk_window_list_toplevels();
    for (auto* node = list; node; node = node->next) {
        auto* window = GTK_WINDOW(node->data);
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_mapped(GTK_WIDGET(window)) && gtk_window_get_transient_for(window) == parent)
            found = GTK_MESSAGE_DIALOG(window);
    }
    g_list_free(list);
    return found;
}

std::string text_of(GtkMessageDialog* dialog)
{
    gchar* text = nullptr;
    // g_object_get hands out a copy of the string, which has to be freed here.
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Lists the labels in a fixed order, Cancel before OK, whatever the layout on screen. A response
// without a button is left out, so an alert gives just "_OK". The underscore is GTK's mark for the
// mnemonic.
std::vector<std::string> buttons_of(GtkDialog* dialog)
{
    std::vector<std::string> labels;
    for (auto const response : { GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK }) {
        if (auto* button = gtk_dialog_get_widget_for_response(dialog, response))
            labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    return labels;
}

}

TEST_F(PageWindow, ThePageAsksThroughTheProgramsOwnDialogAndGetsTheAnswer)
{
    auto* native = toplevel_titled(m_title);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
    std::vector<std::string> const ok_cancel { "_Cancel", "_OK" };
    // One question of the page, what its dialog must show, and the keys that answer it. An empty
    // `typed` leaves the prompt's default text as it is. A cancelled prompt gives null in the
    // page, written as nullptr in `answer`.
    struct Case {
        char const* call;       // what the page asks
        std::string text;       // what the dialog says
        std::vector<std::string> buttons;
        std::string typed;      // typed into the prompt's field first
        char const* key;        // how the person answers
        json answer;            // what the page gets
    };
    std::string const question = "Delete this message? A deletion marker will remain.";
    Case const cases[] = {
        { .call = "confirm('Delete this message? A deletion marker will remain.')", .text = question, .buttons = ok_cancel, .key = "Return", .answer = true },
        { .call = "confirm('Delete this message? A deletion marker will remain.')", .text = question, .buttons = ok_cancel, .key = "Escape", .answer = false },
        // The text is shown as it is: no markup, no format.
        { .call = "alert('<b>Saved</b> &amp; %s%n done')", .text = "<b>Saved</b> &amp; %s%n done", .buttons = { "_OK" }, .key = "Return", .answer = "(undefined)" },
        { .call = "prompt('Your nickname?', 'Sam')", .text = "Your nickname?", .buttons = ok_cancel, .key = "Return", .answer = "Sam" },
        { .call = "prompt('Your nickname?', 'Sam')", .text = "Your nickname?", .buttons = ok_cancel, .typed = "Samantha", .key = "Return", .answer = "Samantha" },
        { .call = "prompt('Your nickname?', 'Sam')", .text = "Your nickname?", .buttons = ok_cancel, .key = "Escape", .answer = nullptr },
    };
    int index = 0;
    for (auto const& step : cases) {
        SCOPED_TRACE(std::string(step.call) + " answered with " + step.key);
        // A new kind per step, because message() returns the first match and would otherwise find
        // the answer of an earlier step.
        auto const kind = "answer-" + std::to_string(++index);
        // The page's script stops inside the dialog call until it is answered, while this call
        // returns at once so the test can play the person. An alert gives undefined, which
        // JSON.stringify would leave out of the object, so the script sends "(undefined)" in its
        // place.
        run("const answer = " + std::string(step.call) + "; post({ kind: '" + kind + "', value: answer === undefined ? '(undefined)' : answer })");
        GtkMessageDialog* dialog = nullptr;
        ASSERT_TRUE(iterate_until([&] { return (dialog = shown_page_dialog(native)) != nullptr; })) << "no dialog came up";
        EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), m_title);
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(text_of(dialog), step.text);
        EXPECT_EQ(buttons_of(GTK_DIALOG(dialog)), step.buttons);
        // A person answers it on the keyboard once it has the focus.
        ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(GTK_WINDOW(dialog)); })) << "the dialog did not get the focus";
        if (!step.typed.empty()) {
            // Ctrl+A selects the default text first, so the typing replaces it: "Samantha" and not
            // "SamSamantha". The text stands in single quotes for the shell and so may not contain
            // one.
            auto const typing = "xdotool key --clearmodifiers ctrl+a type --delay 15 -- '" + step.typed + "'";
            ASSERT_EQ(std::system(typing.c_str()), 0);
        }
        ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + std::string(step.key)).c_str()), 0);
        ASSERT_TRUE(iterate_until([&] { return message(kind) != nullptr; })) << "the page got no answer";
        EXPECT_EQ((*message(kind))["value"], step.answer);
        // The next step looks for a dialog on the same parent and must not find this one still
        // closing.
        ASSERT_TRUE(iterate_until([&] { return shown_page_dialog(native) == nullptr; })) << "the dialog stayed up";
    }
}

TEST_F(PageWindow, DownloadsAreRefused)
{
    auto* view = web_view_in(toplevel_titled(m_title));
    ASSERT_NE(view, nullptr);
    struct Seen {
        int started { 0 };
        int cancelled { 0 };
        bool load_failed { false };
    } seen;
    // Downloads are announced on the web context and not on the view. Each one that starts gets a
    // handler that counts it as cancelled if it ends with the error for a cancel, so other
    // failures do not pass for a refusal.
    auto const started = g_signal_connect(webkit_web_view_get_context(view), "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, Seen* seen) {
            ++seen->started;
            g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, Seen* seen) {
                if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                    ++seen->cancelled;
            }), seen);
        }), &seen);
    auto const failed = g_signal_connect(view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, Seen* seen) -> gboolean {
            // Returning FALSE lets the other handlers of the signal run, so watching does not
            // change what the program does.
            seen->load_failed = true;
            return FALSE;
        }), &seen);

    // A link with the download attribute starts a download: cancelled.
    run("document.getElementById('save').click()");
    ASSERT_TRUE(iterate_until([&] { return seen.cancelled == 1; })) << "started " << seen.started;
    // A page the view cannot show would be saved: it is not even started.
    run("location.href = '/large.bin'");
    ASSERT_TRUE(iterate_until([&] { return seen.load_failed; }));
    // Still the one from the link: the navigation to the large file failed without starting a
    // second download.
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(webkit_web_view_get_uri(view), std::string("quorvale://localhost/index.html"));

    // Both handlers point to the local `seen`, and the context and the view live on after this
    // test.
    g_signal_handler_disconnect(webkit_web_view_get_context(view), started);
    g_signal_handler_disconnect(view, failed);
    // GLib gives null when no download folder is set up; the home folder is checked then.
    char const* const download_dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    auto const downloads = std::filesystem::path(download_dir ? download_dir : g_get_home_dir());
    EXPECT_FALSE(std::filesystem::exists(downloads / "large.bin"));
}

TEST_F(PageWindow, ACrashedPageIsReloadedAFewTimesThenTheFailureIsShown)
{
    auto* native = toplevel_titled(m_title);
    // Counts page loads by their "loaded" message, which the page script posts once per load. A
    // reload after a crash is seen as this number going up.
    auto const loads = [&] {
        return std::ranges::count_if(m_log->messages, [](json const& m) { return m.is_object() && m.value("kind", "") == "loaded"; });
    };
    // Only this page's own process, and only once its page is up: WebKit
    // itself aborts when a process dies while it is still being started.
    auto process = minus(web_processes(), m_web_processes_before);
    // Crashes one to three must each be followed by a reload. The fourth is checked after the
    // loop, since no page comes back from it.
    for (int crash = 1; crash <= 4; ++crash) {
        ASSERT_EQ(process.size(), 1u) << "crash " << crash;
        auto const before = loads();
        // Taken before the kill, so it still holds the process about to die. Subtracting it
        // afterwards leaves the replacement alone: with {48, 50} before and {48, 57} after, the
        // result is {57}.
        auto const all_before = web_processes();
        ASSERT_EQ(kill(*process.begin(), SIGKILL), 0);
        if (crash == 4)
            break;
        ASSERT_TRUE(iterate_until([&] { return loads() > before; })) << "the page did not come back after crash " << crash;
        // The window still holds a web view, not the failure text that replaces it later.
        ASSERT_EQ(web_view_in(native) != nullptr, true);
        process = minus(web_processes(), all_before);
    }
    // The fourth crash within the minute is one too many.
    ASSERT_TRUE(iterate_until([&] {
        auto* child = gtk_bin_get_child(GTK_BIN(native));
        return child && GTK_IS_LABEL(child);
    }));
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(native))))), "the page gave up");
}

TEST(GtkWindowPlacement, MoveAndResizeRoundTripAndMaximiseKeepsTheNormalRect)
{
    // The rest compares exact positions, which makes sense only on a desktop that lets programs
    // place their windows.
    ASSERT_TRUE(started_desktop().can_place_windows());
    auto const label = unique("placement");
    auto created = started_desktop().create_window(WindowSpec { .label = label, .title = label, .size = { 500, 400 }, .min_size = { 200, 150 } }, WebViewSetup {});
    ASSERT_TRUE(created);
    auto window = *created;
    std::vector<Position> moves;
    std::vector<Size> sizes;
    bool focused = false;
    window->set_event_handler([&](WindowEvent const& event) {
        if (auto const* moved = std::get_if<window_event::Moved>(&event))
            moves.push_back(moved->position);
        if (auto const* resized = std::get_if<window_event::Resized>(&event))
            sizes.push_back(resized->size);
        if (auto const* focus = std::get_if<window_event::Focused>(&event))
            focused = focus->focused;
    });
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
    // Where the window manager first puts the window is no move of its own.
    ASSERT_TRUE(iterate_until([&] { return focused && window->is_focused(); }));

    struct Case {
        Position position;
        Size size;
    };
    // Two steps, so that the second starts from a window already moved and resized. The waits look
    // at the last event reported, because a change may be reported in several steps.
    for (auto const& step : { Case { .position = { 100, 150 }, .size = { 700, 500 } }, Case { .position = { 333, 77 }, .size = { 640, 480 } } }) {
        ASSERT_TRUE(window->set_content_size(step.size));
        ASSERT_TRUE(window->set_position(step.position));
        // The window manager's configure reports exactly what was set.
        ASSERT_TRUE(iterate_until([&] { return !moves.empty() && moves.back() == step.position && !sizes.empty() && sizes.back() == step.size; }))
            << "last move " << (moves.empty() ? 0 : moves.back().x) << "," << (moves.empty() ? 0 : moves.back().y);
        auto placement = window->placement();
        ASSERT_TRUE(placement);
        // The position is that of the frame while the size is that of the content, the same two
        // values that were set. Mixing them up would show as an offset by the title bar or the
        // border.
        EXPECT_EQ(placement->normal, (Rect { step.position.x, step.position.y, step.size.w, step.size.h }));
        EXPECT_FALSE(placement->maximized);
    }
    // Applying the placement read back changes nothing: no drift by the frame.
    auto const before = window->placement()->normal;
    // Setting the current position need not raise an event, so there is nothing to wait for. The
    // step to one pixel right and back gives two moves that can be awaited: 333 to 334, then 333
    // again. A drift by the frame's size in the first call would remain visible at the end.
    ASSERT_TRUE(window->set_position({ before.x, before.y }));
    ASSERT_TRUE(window->set_position({ before.x + 1, before.y }));
    ASSERT_TRUE(iterate_until([&] { return moves.back() == Position { before.x + 1, before.y }; }));
    ASSERT_TRUE(window->set_position({ before.x, before.y }));
    ASSERT_TRUE(iterate_until([&] { return moves.back() == Position { before.x, before.y }; }));
    EXPECT_EQ(window->placement()->normal, before);

    ASSERT_TRUE(window->maximize());
    // The flag and the new size may arrive separately. Waiting for a width above the earlier 640
    // makes sure the size has changed too, so the check that `normal` is unchanged is a real one.
    ASSERT_TRUE(iterate_until([&] { return window->placement() && window->placement()->maximized && sizes.back().w > before.w; }));
    auto maximised = window->placement();
    ASSERT_TRUE(maximised);
    EXPECT_TRUE(maximised->maximized);
    EXPECT_EQ(maximised->normal, before);

    // Queries from another thread are answered by the main thread.
    auto answer = std::async(std::launch::async, [&] { return window->is_visible(); });
    // The main loop is turned while the other thread asks. Calling get() first would block the
    // very thread that may have to answer.
    ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    // Not running under run(): answered from the fallback, without hanging.
    EXPECT_FALSE(answer.get());
    // The handler refers to the vectors and the flag of this test, which end with it.
    window->set_event_handler({});
    window->hide();
}

TEST(GtkPlatformDesktop, MonitorsAreTheScreenInPhysicalPixels)
{
    auto monitors = started_desktop().monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1u);
    // The size is that of the private display the tests run on; a display started with another
    // size needs another value here.
    EXPECT_EQ(monitors->front(), (Rect { 0, 0, 1920, 1080 }));
}

TEST(GtkPlatformDesktop, TrayIconIsCreatedAndRemoved)
{
    // Two by two pixels at four bytes each make the 16 bytes of the icon, all opaque white.
    auto tray = started_desktop().create_tray(TraySpec {
        .icon = Image { .width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 0xff) },
        .tooltip = "tip",
        .menu = { { "open", "Open" }, { "quit", "Quit" } },
    });
    ASSERT_TRUE(tray) << tray.error().message;
    // Destroys the tray object inside the result, which is how an icon is removed.
    tray->reset();
}

TEST(GtkPlatformDesktop, DataDirAndThreads)
{
    auto dir = started_desktop().user_config_dir("io.quorvale.test");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, std::filesystem::path(g_get_user_config_dir()) / "io.quorvale.test");
    // The id becomes the name of a folder, so one that would lead out of the configuration folder
    // is refused.
    EXPECT_FALSE(started_desktop().user_config_dir("../escape"));

    std::size_t seen = 0;
    auto thread = started_desktop().spawn_thread(8u << 20, [&] {
        pthread_attr_t attributes;
        // Reads the stack the running thread really has, not what was asked for. `seen` is written
        // on that thread and read after the join, which orders the two.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &seen);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(thread);
    ASSERT_TRUE((*thread)->join());
    // At least 8 MiB, that is 8388608 bytes. More is accepted, since the system may round the size
    // up.
    EXPECT_GE(seen, 8u << 20);
    // A thread can be joined once; the second attempt reports failure instead of waiting.
    EXPECT_FALSE((*thread)->join());

    // One byte is below the smallest stack pthreads accept. The refusal comes back as an error
    // with the system's own text, and the thread is not started.
    auto refused = started_desktop().spawn_thread(1, [] { });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Invalid argument");
}

TEST(GtkVault, RoundTripThroughTheSecretService)
{
    auto& vault = started_desktop().vault();
    auto const service = unique("io.quorvale.test.vault");
    VaultAccount const account { .service = service, .name = "device" };
    std::string secret;
    EXPECT_EQ(vault.read(account, secret).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(run_helper({ "vault-read", service, "device" }), "not-found\n");

    // The literal is split after \x01 because "A" is a hex digit and would otherwise be read as
    // part of the escape. The bytes are 01 41 c3 bf, which the helper prints as 0141c3bf.
    ASSERT_TRUE(vault.write(account, "\x01" "A\xC3\xBF"));
    // Another process, with its own connection, finds what this one stored.
    EXPECT_EQ(run_helper({ "vault-read", service, "device" }), "found 0141c3bf\n");

    ASSERT_TRUE(vault.write(account, "\x07"));
    EXPECT_EQ(run_helper({ "vault-read", service, "device" }), "found 07\n");
    ASSERT_TRUE(vault.read(account, secret));
    EXPECT_EQ(secret, "\x07");
    // One target names one credential: the overwritten item is gone.
    gchar* listing = nullptr;
    // The target joins the account's name and service with a dot. The search goes around the vault
    // code and asks the service directly, so a leftover item that read() would not show is still
    // found.
    std::string const command = "secret-tool search --all target device." + service;
    gchar* attributes = nullptr; // secret-tool writes them to standard error
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &listing, &attributes, nullptr, nullptr));
    g_free(attributes);
    std::string const items = listing ? listing : "";
    g_free(listing);
    // The tool heads each item with a line in square brackets, so counting "[" counts items. Two
    // would mean the second write had added an item instead of replacing the first.
    EXPECT_EQ(std::ranges::count(items, '['), 1) << items;

    // An empty secret is a stored value: reading it succeeds with an empty string, which differs
    // from the NotFound after the removal.
    ASSERT_TRUE(vault.write(account, ""));
    secret.clear();
    ASSERT_TRUE(vault.read(account, secret));
    EXPECT_TRUE(secret.empty());

    ASSERT_TRUE(vault.remove(account));
    EXPECT_EQ(vault.read(account, secret).error().kind, ErrorKind::NotFound);
    // Removing what is no longer there reports NotFound rather than success.
    EXPECT_EQ(vault.remove(account).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(run_helper({ "vault-read", service, "device" }), "not-found\n");
}

TEST(GtkVault, KeepsTheContractOfEveryVault)
{
    contract::expect_vault_contract(started_desktop().vault(), unique("io.quorvale.test.contract"));
}

TEST(GtkSingleInstance, LaterLaunchHandsOverToThePrimary)
{
    auto const app_id = unique("io.quorvale.test.instance");
    std::vector<std::vector<std::string>> launches;
    bool on_main = false;
    auto role = started_desktop().claim_single_instance({ .app_id = app_id, .on_second_instance = [&](std::vector<std::string> const& args) {
                                                     on_main = started_desktop().event_loop().is_main_thread();
                                                     launches.push_back(args);
                                                 } });
    ASSERT_TRUE(role) << role.error().message;
    ASSERT_EQ(*role, InstanceRole::Primary);

    // Started without waiting for its end, because this process has to turn its main loop for the
    // launch to be received and answered.
    auto second = spawn_helper({ "launch", app_id, "a", "b c" });
    // The helper's exit and the callback here are separate events and may come in either order.
    ASSERT_TRUE(iterate_until([&] { return second->exited && !launches.empty(); }));
    EXPECT_EQ(second->exit_status, 0);
    iterate_until([&] { return !second->out.empty(); }, 2s);
    EXPECT_EQ(second->out, "handed-over\n");
    // The callback gets just the arguments after the id, and "b c" arrives as one argument with
    // its space.
    EXPECT_EQ(launches, (std::vector<std::vector<std::string>> { { "a", "b c" } }));
    EXPECT_TRUE(on_main);

    // With nobody running, a launch is the primary itself.
    EXPECT_EQ(run_helper({ "launch", unique("io.quorvale.test.alone") }), "primary\n");
}

TEST(GtkSingleInstance, SocketOfACrashedInstanceIsTakenOver)
{
    auto const app_id = unique("io.quorvale.test.stale");
    // The helper claims the id, says so and ends without cleaning up, which leaves the socket's
    // file behind with nobody listening.
    EXPECT_EQ(run_helper({ "crash", app_id }), "primary\n");
    auto const socket_path = std::filesystem::path(g_getenv("XDG_RUNTIME_DIR")) / (app_id + ".instance");
    ASSERT_TRUE(std::filesystem::exists(socket_path)); // left behind by the crash

    // A platform object of its own, so this claim is separate from those made through the shared
    // desktop and ends with the test.
    gtk::GtkPlatform restarted(std::vector<std::string> {});
    std::vector<std::vector<std::string>> launches;
    auto role = restarted.claim_single_instance({ .app_id = app_id, .on_second_instance = [&](auto const& args) { launches.push_back(args); } });
    ASSERT_TRUE(role) << role.error().message;
    EXPECT_EQ(*role, InstanceRole::Primary);

    auto later = spawn_helper({ "launch", app_id, "x" });
    ASSERT_TRUE(iterate_until([&] { return later->exited && !launches.empty(); }));
    EXPECT_EQ(later->exit_status, 0);
    EXPECT_EQ(launches, (std::vector<std::vector<std::string>> { { "x" } }));
}

namespace {

// Blocks for up to five seconds and returns the reply, which the caller has to unref, or null on
// an error or a timeout. A floating `parameters` is consumed by the call. The bus connection is
// the one shared by the whole process, so the unref gives back just this reference.
GVariant* notifications_call(char const* method, GVariant* parameters)
{
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// The id the notification server gives the next notification: it counts up
// by one, so a probe of our own tells it.
guint32 next_notification_id()
{
    // The arguments are program name, id to replace (0 for none), icon, title, text, actions,
    // hints and time in milliseconds. The two null builders stand for an empty list of actions and
    // of hints.
    auto* reply = notifications_call("Notify", g_variant_new("(susssasa{sv}i)", "probe", 0u, "", "probe", "", nullptr, nullptr, 1));
    guint32 id = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
    }
    if (auto* closed = notifications_call("CloseNotification", g_variant_new("(u)", id)))
        g_variant_unref(closed);
    // If the probe got id 7, this gives 8. A failed probe leaves 0 and gives 1, which cannot
    // follow a real id, so a caller can test for it. The prediction holds as long as no other
    // notification is sent in between.
    return id + 1;
}

// What one Notify call asked of the server.
struct NotifyCall {
    std::string icon;
    // The default differs from an empty string, so a missing hint can be told from an empty one.
    std::string desktop_entry { "(none)" };
    // Empty when the hint was not sent at all, which is not the same as one sent as false.
    std::optional<bool> suppress_sound;
};

// Watches this process's own calls on the session bus (libnotify shares the
// connection) and keeps what each Notify call asked for.
class NotifyCallWatch {
public:
    // Filters run on GDBus's own worker thread, while calls() is used by the test's thread. That
    // is why the list has a mutex.
    NotifyCallWatch()
        : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
        , m_filter(g_dbus_connection_add_filter(m_bus, &NotifyCallWatch::filter, this, nullptr))
    {
    }
    ~NotifyCallWatch()
    {
        // The filter holds a pointer to this object, so it is removed before the members go.
        g_dbus_connection_remove_filter(m_bus, m_filter);
        g_object_unref(m_bus);
    }

    // Returns a copy made under the lock, so the caller can read it while further calls are
    // recorded.
    std::vector<NotifyCall> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        // Messages that come in, and calls of other methods, pass untouched. The filter returns
        // the message it was given in both paths, because returning null would drop it.
        if (incoming || g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0)
            return message;
        auto* self = static_cast<NotifyCallWatch*>(data);
        // A Notify call has eight arguments; counted from 0, the icon is number 2 and the hints
        // are number 6. A body of another shape is not recorded.
        if (auto* body = g_dbus_message_get_body(message); body && g_variant_n_children(body) == 8) {
            NotifyCall call;
            char const* icon = nullptr;
            // "&s" lends a pointer into the message instead of copying, so the text is copied into
            // the call record at once.
            g_variant_get_child(body, 2, "&s", &icon);
            call.icon = icon ? icon : "";
            auto* hints = g_variant_get_child_value(body, 6);
            char const* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry))
                call.desktop_entry = entry;
            gboolean suppress = FALSE;
            if (g_variant_lookup(hints, "suppress-sound", "b", &suppress))
                call.suppress_sound = suppress != FALSE;
            // Comes after the hint texts have been copied, since `entry` points into this value.
            g_variant_unref(hints);
            std::lock_guard lock(self->m_mutex);
            self->m_calls.push_back(std::move(call));
        }
        return message;
    }

    GDBusConnection* m_bus;
    guint m_filter;
    std::mutex m_mutex;
    std::vector<NotifyCall> m_calls;
};

// The first answer of one notification, once the main loop has delivered it.
struct AnswerSlot {
    // Empty until an answer arrives, which is what the tests wait for. `answers` counts how often
    // the callback ran, to catch a second answer.
    std::optional<Result<NotificationOutcome>> outcome;
    int answers { 0 };
    bool on_main_thread { true };
};

// Sends a notification and files its answer in the slot. `display_time` overrides whatever the
// request holds. The callback shares ownership of the slot, so an answer that comes after the test
// has ended still has somewhere to go.
void show_new_message(Notifier& notifier, std::shared_ptr<AnswerSlot> const& slot, std::chrono::milliseconds display_time, Notification request = {
        .app_name = "Quorvale Test",
        .title = "Quorvale Chat",
        .body = "You have a new message. Open Chat to reply.",
        .action_label = "Open conversation",
    })
{
    request.display_time = display_time;
    notifier.show(request, [slot](Result<NotificationOutcome> outcome) {
        // Once an answer has come on another thread the flag stays false, even if a later one
        // comes on the main thread.
        slot->on_main_thread = slot->on_main_thread && started_desktop().event_loop().is_main_thread();
        ++slot->answers;
        slot->outcome = std::move(outcome);
    });
}

}

TEST(GtkSingleInstance, WithoutARuntimeFolderAnAbstractSocketServes)
{
    // Copied before the variable is unset, since the pointer from g_getenv may not be used after
    // that.
    std::string const runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    g_unsetenv("XDG_RUNTIME_DIR"); // the helper inherits this environment
    auto const app_id = unique("io.quorvale.test.abstract");
    {
        // Lives in a block of its own: leaving it releases the name, and the last launch below
        // needs it free.
        gtk::GtkPlatform primary(std::vector<std::string> {});
        std::vector<std::vector<std::string>> launches;
        auto role = primary.claim_single_instance({ .app_id = app_id, .on_second_instance = [&](auto const& args) { launches.push_back(args); } });
        ASSERT_TRUE(role) << role.error().message;
        EXPECT_EQ(*role, InstanceRole::Primary);
        auto later = spawn_helper({ "launch", app_id, "y" });
        ASSERT_TRUE(iterate_until([&] { return later->exited && !launches.empty(); }));
        EXPECT_EQ(launches, (std::vector<std::vector<std::string>> { { "y" } }));
        // The folder still exists, so this shows that no socket file was put where the other tests
        // find one.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(runtime_dir) / (app_id + ".instance")));
    }
    // The name goes with the process that held it: the next launch is primary.
    EXPECT_EQ(run_helper({ "launch", app_id }), "primary\n");
    // Later tests in this process, and the helpers they start, need the folder again.
    g_setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), TRUE);
}

TEST(GtkNotifier, NotificationClosedByTheServerIsDismissed)
{
    // Notifications name the id the program runs under: claimed here, as the
    // program claims it before its first notification.
    auto const app_id = unique("io.quorvale.test.notifier");
    auto role = started_desktop().claim_single_instance({ .app_id = app_id, .on_second_instance = [](std::vector<std::string> const&) { } });
    ASSERT_TRUE(role) << role.error().message;
    auto const id = next_notification_id();
    // 1 would mean that the probe failed, and closing that id would have nothing to do with the
    // notification sent below.
    ASSERT_NE(id, 1u);
    // Created after the probe, whose own Notify call would otherwise be counted as a second one.
    NotifyCallWatch watch;
    auto const slot = std::make_shared<AnswerSlot>();
    // Twenty seconds on screen against a wait of fifteen: an answer within the wait comes from the
    // close and cannot be the end of the display time.
    show_new_message(started_desktop().notifier(), slot, 20s, {
        .app_name = "Quorvale Test",
        .icon = "io.quorvale.chat",
        .silent = true,
        .title = "Quorvale Chat",
        .body = "You have a new message. Open Chat to reply.",
        .action_label = "Open conversation",
    });
    // Nothing is answered inside show itself.
    EXPECT_FALSE(slot->outcome);
    // Close it the way the server does when the user dismisses it, once it is up.
    bool closed = false;
    // Each check tries the close until one gets a reply. An error gives null and leaves `closed`
    // false, so a close sent before the notification is up is repeated.
    ASSERT_TRUE(iterate_until([&] {
        if (!closed) {
            if (auto* reply = notifications_call("CloseNotification", g_variant_new("(u)", id))) {
                g_variant_unref(reply);
                closed = true;
            }
        }
        return slot->outcome.has_value();
    },
        15s));
    ASSERT_TRUE(*slot->outcome) << slot->outcome->error().message;
    EXPECT_EQ(**slot->outcome, NotificationOutcome::Dismissed);
    EXPECT_TRUE(slot->on_main_thread);

    // It named the desktop entry of the program, the id it runs under, its
    // icon, and asked for silence.
    auto const calls = watch.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].desktop_entry, app_id);
    EXPECT_EQ(calls[0].icon, "io.quorvale.chat");
    EXPECT_EQ(calls[0].suppress_sound, true);

    // A notification that asks for neither sends neither.
    auto const plain_id = next_notification_id();
    // A new watch, so that index 0 is the plain notification and not the one before.
    NotifyCallWatch plain_watch;
    auto const plain = std::make_shared<AnswerSlot>();
    show_new_message(started_desktop().notifier(), plain, 20s);
    ASSERT_TRUE(iterate_until([&] { return !plain_watch.calls().empty(); }, 10s));
    EXPECT_EQ(plain_watch.calls()[0].icon, "");
    EXPECT_EQ(plain_watch.calls()[0].suppress_sound, std::nullopt);
    closed = false;
    // Closed and answered before the test ends, so the notification does not stay on screen during
    // the tests that follow.
    ASSERT_TRUE(iterate_until([&] {
        if (!closed) {
            if (auto* reply = notifications_call("CloseNotification", g_variant_new("(u)", plain_id))) {
                g_variant_unref(reply);
                closed = true;
            }
        }
        return plain->outcome.has_value();
    },
        15s));
}

TEST(GtkNotifier, NotificationTheServerKeepsCountsAsExpiredAfterItsTime)
{
    // This server keeps notifications that have an action on screen; the
    // answer still comes shortly after the display time, from worker
    // threads as from the main one.
    auto const started = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<AnswerSlot>> slots;
    for (int i = 0; i < 3; ++i)
        slots.push_back(std::make_shared<AnswerSlot>());
    // The desktop starts on this thread, the main one, before the worker's call.
    auto& notifier = started_desktop().notifier();
    // Joined before the main loop turns, so show() must return without waiting for the main
    // thread. The answer is still expected there.
    std::thread worker([&] { show_new_message(notifier, slots[0], 300ms); });
    worker.join();
    show_new_message(started_desktop().notifier(), slots[1], 300ms);
    show_new_message(started_desktop().notifier(), slots[2], 300ms);
    ASSERT_TRUE(iterate_until([&] { return std::ranges::all_of(slots, [](auto const& slot) { return slot->outcome.has_value(); }); }, 15s));
    for (auto const& slot : slots) {
        ASSERT_TRUE(*slot->outcome) << slot->outcome->error().message;
        EXPECT_EQ(**slot->outcome, NotificationOutcome::Expired);
        EXPECT_TRUE(slot->on_main_thread);
    }
    // A bound well above the 300 ms asked for but far below a wait that ignored the display time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(GtkNotifier, ANotificationNeverReportedIsClosedOnceItsTimeIsOverAndAnsweredOnce)
{
    // Ids of the notifications the server reports closed, with the reason.
    std::vector<std::pair<guint32, guint32>> closed;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Signals are delivered on the main context of the thread that subscribed, which is this one,
    // so `closed` needs no lock.
    auto const subscription = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications",
        "NotificationClosed", "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer data) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            static_cast<std::vector<std::pair<guint32, guint32>>*>(data)->emplace_back(id, reason);
        },
        &closed, nullptr);

    // A grace of our own choosing, so the wait is short.
    gtk::GtkNotifier notifier(dynamic_cast<gtk::GtkEventLoop&>(started_desktop().event_loop()), 100ms);
    auto const id = next_notification_id();
    auto const slot = std::make_shared<AnswerSlot>();
    // Sent right after the probe, as the id worked out above belongs to the next notification. The
    // answer is due after the 200 ms plus the notifier's grace of 100 ms.
    show_new_message(notifier, slot, 200ms, { .title = "Quorvale Chat", .body = "kept", .action_label = "Open conversation" });
    ASSERT_TRUE(iterate_until([&] { return slot->outcome.has_value(); }, 15s));
    ASSERT_TRUE(*slot->outcome) << slot->outcome->error().message;
    EXPECT_EQ(**slot->outcome, NotificationOutcome::Expired);
    // 3: closed by a call of the program, not left on screen.
    ASSERT_TRUE(iterate_until([&] { return std::ranges::find(closed, std::pair<guint32, guint32>(id, 3)) != closed.end(); }, 10s));
    // The server's report of that close goes nowhere: the answer was given.
    EXPECT_EQ(slot->answers, 1);

    // The subscription writes to the local `closed` and has to end before it.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_object_unref(bus);
}

// Last: once run() has returned, the loop drops new work.
TEST(GtkEventLoopRun, AnswersOtherThreadsWhileRunningAndEndsWithTheCode)
{
    auto& loop = started_desktop().event_loop();
    std::thread worker([&] {
        int sum = 0;
        for (int i = 0; i < 20; ++i)
            sum += loop.call_on_main([&] { return loop.is_main_thread() ? 1 : 0; });
        // The exit code carries the result to the main thread: 3 if all twenty calls ran on the
        // main thread, 4 if one did not. It is also what ends run(), so it comes after the last
        // question.
        loop.request_exit(sum == 20 ? 3 : 4);
    });
    EXPECT_EQ(loop.run(), 3);
    worker.join();

    // After the loop ended a question is refused at once instead of hanging.
    auto late = std::async(std::launch::async, [&] {
        try {
            return loop.call_on_main([] { return 1; });
        } catch (std::future_error const&) {
            return -1;
        }
    });
    // The refusal arrives as a std::future_error, turned into -1 here so that it can be told from
    // the 1 of an answered call.
    EXPECT_EQ(late.get(), -1);
}

// The desktop tests wait on conditions that are slow to check, such as a
// window's pixels read off the X server. However long a check takes, the
// loop's work below the default priority gets its turn during the wait:
// GTK's redraws, and WebKit's messages from its processes.
TEST(MainLoopWait, AConditionSlowToCheckLeavesLowerPrioritiesTheirTurn)
{
    // Larger numbers are served later: these are 100, 120 and 200, against 0 for the default
    // priority. GLib dispatches the most urgent ready sources alone, so a wait whose own source
    // was ready at each turn would keep all three from running.
    for (int const priority : { G_PRIORITY_HIGH_IDLE, GDK_PRIORITY_REDRAW, G_PRIORITY_DEFAULT_IDLE }) {
        bool ran = false;
        g_idle_add_full(priority, [](gpointer ran) -> gboolean {
            *static_cast<bool*>(ran) = true;
            // Runs once and is removed. `ran` belongs to this round of the loop, so the source
            // must not fire after it; a wait that succeeds shows it has already run.
            return G_SOURCE_REMOVE;
        }, &ran, nullptr);
        ASSERT_TRUE(iterate_until([&] {
            // Longer than the wait's own tick.
            std::this_thread::sleep_for(15ms);
            return ran;
        }, 5s)) << "priority " << priority;
    }
}
