// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::platform {

struct Header {
    std::string name;
    std::string value;
};

// An answer of the program's own URL scheme.
struct SchemeResponse {
    int status { 200 };
    std::vector<Header> headers;
    std::string body;
};

// A request of the program's own URL scheme; `path` is the raw path as the
// web view gives it (not yet percent-decoded), `query` without the "?".
struct SchemeRequest {
    std::string uri;
    std::string path;
    std::string query;
};

using SchemeHandler = std::function<SchemeResponse(SchemeRequest const&)>;

// Who sent a page message, as the web view itself knows it; never read from
// the message body, so a page cannot claim to be another window or origin.
struct MessageSender {
    std::string window_label;
    std::string page_url;
};

// Answers one page message; call exactly once, from the main thread or any
// other (the backend moves the answer to the main thread). The page's
// promise resolves with the JSON text as a string; a rejection rejects it
// with an Error whose message is the JSON text. The page script parses
// both, so the page sees members in the order they were written. A reply
// dropped unanswered rejects with "no answer" (as JSON text).
class Reply {
public:
    virtual ~Reply() = default;
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string json) = 0;
};

using MessageHandler = std::function<void(MessageSender const&, std::string const& body, std::shared_ptr<Reply>)>;

enum class NavigationDecision {
    Allow,
    Deny,
};

using NavigationFilter = std::function<NavigationDecision(std::string const& url)>;
// New windows are always refused; the handler only gets to see the URL.
using NewWindowHandler = std::function<void(std::string const& url)>;

struct UserScript {
    std::string source;
};

// Everything a web view needs before it loads its first page.
// Pages of `scheme` live at <scheme>://localhost/<path>, origin
// <scheme>://localhost; the scheme counts as secure. Page messages are
// posted with window.webkit.messageHandlers[<message_channel>].postMessage(
// <JSON text>), which answers a promise (see Reply).
struct WebViewSetup {
    std::string scheme;                      // the program's own scheme, served by `scheme_handler`
    SchemeHandler scheme_handler;
    std::vector<UserScript> scripts;         // run before any script of every page
    std::string message_channel;             // name of the page-to-native message channel
    MessageHandler message_handler;
    NavigationFilter navigation_filter;
    NewWindowHandler new_window_handler;
    std::string start_url;
    // Shown in place of the page once its web process has crashed too often
    // to be started again.
    std::string failure_text;
};

// One text handed to a page function, bound to the parameter `name`.
struct PageArgument {
    std::string name;
    std::string text;
    bool operator==(PageArgument const&) const = default;
};

// A call of a function in a page. The page's engine compiles `body` once
// and reuses it, so a body that stays the same from call to call costs no
// compile; what changes travels in the arguments, never as script text.
struct PageCall {
    std::string body;
    std::vector<PageArgument> arguments;
    bool operator==(PageCall const&) const = default;
};

// A page's alert, confirm and prompt show as modal dialogs of the page's
// window, titled as the window, and answer the page with what the user
// chose.
class WebView {
public:
    virtual ~WebView() = default;
    // Calls a function in the top frame of the current page; failures
    // ignored, and a text that is not UTF-8 drops the call. Calls made from
    // one thread reach the page in the order they were made.
    virtual void call_function(PageCall const&) = 0;
};

}
