// SPDX-License-Identifier: MIT
#include "platform/fake/fake_window.hpp"

#include <ostream>

namespace quorvale::platform::fake {

namespace {

// Models a window in memory that a program drives from one side and a test from the other. Program
// requests go through request(), which records them, checks for an injected failure and changes
// the state under one lock. The user_ methods stand for the user: those that change state do so
// under the lock, release it, and then call the handler through fire(). Requests fire no events
// themselves, so a handler hears only what a test fires.
template<class... F>
struct Overload : F... {
    using F::operator()...;
};

}

std::ostream& operator<<(std::ostream& out, WindowRequest const& request)
{
    using namespace window_request;
    // There is no catch-all case, so a new alternative in WindowRequest does not compile until it
    // is given a text here. A size of 800 by 600 prints as "set_content_size(800x600)".
    std::visit(Overload {
                   [&](Show const&) { out << "show"; },
                   [&](Hide const&) { out << "hide"; },
                   [&](Unminimize const&) { out << "unminimize"; },
                   [&](Focus const&) { out << "focus"; },
                   [&](Maximize const&) { out << "maximize"; },
                   [&](SetContentSize const& r) { out << "set_content_size(" << r.size.w << "x" << r.size.h << ")"; },
                   [&](SetPosition const& r) { out << "set_position(" << r.position.x << "," << r.position.y << ")"; },
               },
        request);
    return out;
}

void PrintTo(WindowRequest const& request, std::ostream* out)
{
    *out << request;
}

// The label comes from m_spec, since `spec` has been moved from; m_spec must stay declared before
// m_web_view for this to work.
FakeWindow::FakeWindow(WindowSpec spec, WebViewSetup setup)
    : m_spec(std::move(spec))
    , m_web_view(m_spec.label, std::move(setup))
{
    m_state.visible = m_spec.visible;
    m_state.normal = Rect { .x = 0, .y = 0, .w = m_spec.size.w, .h = m_spec.size.h };
}

// `apply` is a plain function pointer, so the lambdas passed in cannot capture and must take their
// arguments back out of the request. It runs with m_mutex held and must not call a method that
// locks it.
Result<> FakeWindow::request(WindowOp op, WindowRequest request, void (*apply)(FakeWindowState&, WindowRequest const&))
{
    std::lock_guard lock(m_mutex);
    // Recorded before the failure check, so a request that fails still appears in requests() while
    // the state stays unchanged.
    m_requests.push_back(request);
    if (auto failure = m_failures.of(op))
        return std::unexpected(*failure);
    apply(m_state, request);
    return {};
}

Result<> FakeWindow::show()
{
    return request(WindowOp::Show, window_request::Show {}, [](FakeWindowState& s, WindowRequest const&) { s.visible = true; });
}

Result<> FakeWindow::hide()
{
    return request(WindowOp::Hide, window_request::Hide {}, [](FakeWindowState& s, WindowRequest const&) {
        s.visible = false;
        // Hiding also drops the focus, and a later show() does not bring it back.
        s.focused = false;
    });
}

Result<> FakeWindow::unminimize()
{
    return request(WindowOp::Unminimize, window_request::Unminimize {}, [](FakeWindowState& s, WindowRequest const&) { s.minimized = false; });
}

Result<> FakeWindow::focus()
{
    return request(WindowOp::Focus, window_request::Focus {}, [](FakeWindowState& s, WindowRequest const&) {
        // Focusing a hidden window succeeds and is recorded but has no effect, so show() has to
        // come before focus().
        if (s.visible)
            s.focused = true;
    });
}

Result<> FakeWindow::maximize()
{
    return request(WindowOp::Maximize, window_request::Maximize {}, [](FakeWindowState& s, WindowRequest const&) { s.maximized = true; });
}

Result<> FakeWindow::set_content_size(Size size)
{
    return request(WindowOp::SetContentSize, window_request::SetContentSize { size }, [](FakeWindowState& s, WindowRequest const& r) {
        // The request was built in this same call with this alternative, so std::get cannot throw.
        // The normal rectangle changes even while the window is maximized.
        auto const size = std::get<window_request::SetContentSize>(r).size;
        s.normal.w = size.w;
        s.normal.h = size.h;
    });
}

Result<> FakeWindow::set_position(Position position)
{
    return request(WindowOp::SetPosition, window_request::SetPosition { position }, [](FakeWindowState& s, WindowRequest const& r) {
        auto const position = std::get<window_request::SetPosition>(r).position;
        s.normal.x = position.x;
        s.normal.y = position.y;
    });
}

bool FakeWindow::is_visible() const
{
    std::lock_guard lock(m_mutex);
    return m_state.visible;
}

bool FakeWindow::is_focused() const
{
    std::lock_guard lock(m_mutex);
    return m_state.focused;
}

Result<WindowPlacement> FakeWindow::placement() const
{
    std::lock_guard lock(m_mutex);
    if (auto failure = m_failures.of(WindowOp::Placement))
        return std::unexpected(*failure);
    // The normal rectangle is kept apart from the two flags, so a maximized window still reports
    // the size it would return to.
    return WindowPlacement { .normal = m_state.normal, .maximized = m_state.maximized, .minimized = m_state.minimized };
}

void FakeWindow::set_event_handler(WindowEventHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<WindowRequest> FakeWindow::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeWindow::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

FakeWindowState FakeWindow::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void FakeWindow::set_state(FakeWindowState state)
{
    std::lock_guard lock(m_mutex);
    m_state = state;
}

void FakeWindow::fail(WindowOp op, std::string message)
{
    std::lock_guard lock(m_mutex);
    m_failures.fail(op, Error { ErrorKind::Other, std::move(message) });
}

void FakeWindow::succeed(WindowOp op)
{
    std::lock_guard lock(m_mutex);
    m_failures.succeed(op);
}

bool FakeWindow::has_event_handler() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_handler);
}

void FakeWindow::fire(WindowEvent const& event)
{
    WindowEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // The copy also keeps the running handler alive if it replaces itself through
        // set_event_handler.
        handler = m_handler;
    }
    // Called without the lock, so the handler may query the window.
    if (handler)
        handler(event);
}

// The state is left alone: this only asks, and what follows is up to the handler.
void FakeWindow::user_close()
{
    fire(window_event::CloseRequested {});
}

// The event is fired even when the window is maximized or minimized and its normal rectangle
// therefore stays put.
void FakeWindow::user_move(Position position)
{
    change_normal([&](Rect& normal) {
        normal.x = position.x;
        normal.y = position.y;
    });
    fire(window_event::Moved { position });
}

void FakeWindow::user_resize(Size size)
{
    change_normal([&](Rect& normal) {
        normal.w = size.w;
        normal.h = size.h;
    });
    fire(window_event::Resized { size });
}

// `change` runs under m_mutex, so it may touch only the rectangle it is given. A maximized window
// with a normal size of 800x600 that is resized to 1000x700 keeps 800x600.
template<typename Change>
void FakeWindow::change_normal(Change&& change)
{
    // Like a window manager, only a window in its normal state changes the
    // rectangle it comes back to.
    std::lock_guard lock(m_mutex);
    if (!m_state.maximized && !m_state.minimized)
        change(m_state.normal);
}

// Visibility is not checked, unlike in focus(), so a test can give the focus to a hidden window.
void FakeWindow::user_focus(bool focused)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.focused = focused;
    }
    fire(window_event::Focused { focused });
}

void FakeWindow::user_minimize()
{
    Size size;
    {
        std::lock_guard lock(m_mutex);
        m_state.minimized = true;
        m_state.focused = false;
        // Copied while the lock is held, because the events go out after it is released.
        size = { m_state.normal.w, m_state.normal.h };
    }
    // The handler sees the focus loss first, then a resize with the unchanged normal size. At both
    // events the state already says minimized.
    fire(window_event::Focused { false });
    fire(window_event::Resized { size });
}

void FakeWindow::user_maximize()
{
    {
        std::lock_guard lock(m_mutex);
        m_state.maximized = true;
    }
    // The size in the event is fixed and is not stored; the normal rectangle keeps the size from
    // before, which placement() goes on reporting.
    fire(window_event::Resized { Size { 1920, 1080 } });
}

}
