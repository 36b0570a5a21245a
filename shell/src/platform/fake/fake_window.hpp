// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fake/fake_web_view.hpp"
#include "platform/fake/injected_failures.hpp"
#include "platform/window.hpp"

#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace quorvale::platform::fake {

// Every request a fake window receives, recorded in call order.
namespace window_request {
struct Show { bool operator==(Show const&) const = default; };
struct Hide { bool operator==(Hide const&) const = default; };
struct Unminimize { bool operator==(Unminimize const&) const = default; };
struct Focus { bool operator==(Focus const&) const = default; };
struct Maximize { bool operator==(Maximize const&) const = default; };
struct SetContentSize { Size size; bool operator==(SetContentSize const&) const = default; };
struct SetPosition { Position position; bool operator==(SetPosition const&) const = default; };
}
using WindowRequest = std::variant<window_request::Show, window_request::Hide, window_request::Unminimize,
    window_request::Focus, window_request::Maximize, window_request::SetContentSize, window_request::SetPosition>;

std::ostream& operator<<(std::ostream&, WindowRequest const&);
// Lets gtest print requests readably in failure messages.
void PrintTo(WindowRequest const&, std::ostream*);

// Operations whose failure a test can inject.
enum class WindowOp {
    Show,
    Hide,
    Unminimize,
    Focus,
    Maximize,
    SetContentSize,
    SetPosition,
    Placement,
};

// What the fake window reports; requests change it the way a window manager
// would (show makes it visible, set_position moves the normal rectangle...),
// and a test may set it directly.
struct FakeWindowState {
    bool visible { false };
    bool minimized { false };
    bool maximized { false };
    bool focused { false };
    Rect normal;
};

class FakeWindow final : public Window {
public:
    FakeWindow(WindowSpec spec, WebViewSetup setup);

    std::string const& label() const override { return m_spec.label; }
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

    // Test side.
    WindowSpec const& spec() const { return m_spec; }
    FakeWebView& page() { return m_web_view; }
    std::vector<WindowRequest> requests() const;
    void clear_requests();
    FakeWindowState state() const;
    void set_state(FakeWindowState);
    // Makes every later call of `op` fail (Other) with `message` (still recorded).
    void fail(WindowOp op, std::string message = "window request failed");
    void succeed(WindowOp op);
    bool has_event_handler() const;

    // Delivers an event to the handler on the calling thread; the helpers
    // below change the state first, as a real window would.
    void fire(WindowEvent const&);
    void user_close();
    void user_move(Position);
    void user_resize(Size);
    void user_focus(bool focused);
    void user_minimize();
    void user_maximize();

private:
    template<typename Change>
    void change_normal(Change&& change);
    Result<> request(WindowOp, WindowRequest, void (*apply)(FakeWindowState&, WindowRequest const&));

    WindowSpec const m_spec;
    FakeWebView m_web_view;
    mutable std::mutex m_mutex;
    FakeWindowState m_state;
    std::vector<WindowRequest> m_requests;
    InjectedFailures<WindowOp> m_failures;
    WindowEventHandler m_handler;
};

}
