// SPDX-License-Identifier: MIT
#pragma once

#include "platform/web_view.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::platform::fake {

// A page message's answer as a test sees it.
class FakeReply final : public Reply {
public:
    enum class State {
        Pending,
        Resolved,
        Rejected,
    };

    void resolve(std::string json) override;
    void reject(std::string json) override;

    State state() const;
    // The JSON text of the first answer.
    std::string value() const;
    // How many times resolve or reject were called; a correct handler answers once.
    int answer_count() const;
    // Waits for the first answer (handlers may answer from another thread).
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void answer(State, std::string);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    State m_state { State::Pending };
    std::string m_value;
    int m_answers { 0 };
};

// The web view of a fake window: keeps the setup so a test can play the part
// of the page (scheme requests, messages, navigations, window.open) and
// records the calls the program makes in it.
class FakeWebView final : public WebView {
public:
    FakeWebView(std::string window_label, WebViewSetup setup);

    void call_function(PageCall const&) override;
    // The page the web view shows; the start page until a navigation is allowed.
    std::string current_url() const;

    WebViewSetup const& setup() const { return m_setup; }
    std::vector<PageCall> calls() const;
    void set_current_url(std::string url);

    // The page asks for a URL of the program's scheme. `uri` is split into
    // path and query the way the real web view hands them over.
    SchemeResponse request(std::string const& uri) const;
    // The page posts a message; the sender's page URL defaults to the current one.
    std::shared_ptr<FakeReply> post_message(std::string const& body, std::optional<std::string> page_url = std::nullopt);
    // The page navigates; on Allow the current URL follows. Without a filter
    // every navigation is allowed.
    NavigationDecision navigate(std::string const& url);
    // The page calls window.open; nothing opens whatever the handler does.
    void request_new_window(std::string const& url);

private:
    std::string const m_window_label;
    WebViewSetup const m_setup;
    mutable std::mutex m_mutex;
    std::vector<PageCall> m_calls;
    std::string m_current_url;
};

}
