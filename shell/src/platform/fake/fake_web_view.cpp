// SPDX-License-Identifier: MIT
#include "platform/fake/fake_web_view.hpp"

namespace quorvale::platform::fake {

// Plays the page's side of a web view: requests, messages, navigations and new windows go to the
// handlers in the stored setup, on the calling thread. The view's mutex covers just the recorded
// calls and the current URL and is not held while a handler runs, so a handler may call back into
// the view. A posted message hands the handler a FakeReply, which keeps the first answer and wakes
// whoever waits for it.
void FakeReply::resolve(std::string json)
{
    answer(State::Resolved, std::move(json));
}

void FakeReply::reject(std::string json)
{
    answer(State::Rejected, std::move(json));
}

void FakeReply::answer(State state, std::string json)
{
    std::lock_guard lock(m_mutex);
    // Later answers are counted but change nothing else: resolve followed by reject leaves
    // Resolved with the first value and a count of 2.
    if (m_answers++ == 0) {
        m_state = state;
        m_value = std::move(json);
    }
    m_answered.notify_all();
}

FakeReply::State FakeReply::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string FakeReply::value() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

int FakeReply::answer_count() const
{
    std::lock_guard lock(m_mutex);
    return m_answers;
}

bool FakeReply::wait(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so an answer given earlier returns true at once.
    // False means the timeout passed without one.
    return m_answered.wait_for(lock, timeout, [&] { return m_answers > 0; });
}

// The start URL is read from m_setup because the parameter has been moved from by then; this
// relies on m_setup being declared before m_current_url.
FakeWebView::FakeWebView(std::string window_label, WebViewSetup setup)
    : m_window_label(std::move(window_label))
    , m_setup(std::move(setup))
    , m_current_url(m_setup.start_url)
{
}

void FakeWebView::call_function(PageCall const& call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}

std::string FakeWebView::current_url() const
{
    std::lock_guard lock(m_mutex);
    return m_current_url;
}

std::vector<PageCall> FakeWebView::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeWebView::set_current_url(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_current_url = std::move(url);
}

SchemeResponse FakeWebView::request(std::string const& uri) const
{
    SchemeRequest request { .uri = uri };
    // scheme://host/path?query#fragment: the path starts at the first "/"
    // after the authority; the fragment never reaches the handler.
    std::string rest = uri.substr(0, uri.find('#'));
    auto const authority = rest.find("://");
    auto const path_start = rest.find('/', authority == std::string::npos ? 0 : authority + 3);
    rest = path_start == std::string::npos ? std::string("/") : rest.substr(path_start);
    if (auto const q = rest.find('?'); q != std::string::npos) {
        request.query = rest.substr(q + 1);
        rest.resize(q);
    }
    request.path = rest.empty() ? std::string("/") : rest;
    if (!m_setup.scheme_handler)
        return SchemeResponse { .status = 404 };
    return m_setup.scheme_handler(request);
}

std::shared_ptr<FakeReply> FakeWebView::post_message(std::string const& body, std::optional<std::string> page_url)
{
    auto reply = std::make_shared<FakeReply>();
    // current_url() takes and releases the lock here, before the handler is called.
    MessageSender sender { .window_label = m_window_label, .page_url = page_url ? *page_url : current_url() };
    if (m_setup.message_handler)
        m_setup.message_handler(sender, body, reply);
    // Without a handler, or with one that has not answered yet, the reply comes back Pending.
    return reply;
}

NavigationDecision FakeWebView::navigate(std::string const& url)
{
    auto const decision = m_setup.navigation_filter ? m_setup.navigation_filter(url) : NavigationDecision::Allow;
    // The filter decides first, so a refused navigation leaves the current URL as it was.
    if (decision == NavigationDecision::Allow)
        set_current_url(url);
    return decision;
}

void FakeWebView::request_new_window(std::string const& url)
{
    if (m_setup.new_window_handler)
        m_setup.new_window_handler(url);
}

}
