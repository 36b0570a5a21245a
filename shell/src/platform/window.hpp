// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"
#include "platform/geometry.hpp"
#include "platform/web_view.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvale::platform {

struct Image {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;   // width * height * 4 bytes, unpremultiplied
};

struct Rgb {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    bool operator==(Rgb const&) const = default;
};

// What a window shows until its page has painted: one colour for a desktop
// that prefers light, one for a desktop that prefers dark. The backend
// follows the desktop's preference, also when it changes.
struct Backdrop {
    Rgb light;
    Rgb dark;
    bool operator==(Backdrop const&) const = default;
};

struct WindowSpec {
    std::string label;
    std::string title;
    Size size;           // content area
    Size min_size;       // content area
    bool visible { false };
    std::optional<Image> icon;
    std::optional<Backdrop> backdrop; // none: the toolkit's own background
};

// The window's restored ("normal") rectangle and whether it is maximised.
// `normal.x`/`normal.y` is the outer frame's top-left corner exactly as
// set_position places it, `normal.w`/`normal.h` the content size exactly as
// set_content_size sets it, so a placement read back and applied through
// those two requests puts the window where it was. While the window is
// maximised or minimised, `normal` stays the rectangle it comes back to.
struct WindowPlacement {
    Rect normal;
    bool maximized { false };
    bool minimized { false };
};

namespace window_event {
struct CloseRequested { };
struct Focused { bool focused; };
struct Moved { Position position; };
struct Resized { Size size; };
}
using WindowEvent = std::variant<window_event::CloseRequested, window_event::Focused, window_event::Moved, window_event::Resized>;

// Closing is always turned into this event; the window is never destroyed by
// the user, so the handler decides (the program hides it).
using WindowEventHandler = std::function<void(WindowEvent const&)>;

// Every method may be called from any thread. The backend carries requests
// to the main thread: there they run at once; from another thread they are
// queued in call order and answer success without waiting (a request that
// then fails is dropped, as callers ignore those failures anyway). Queries
// from another thread ask the main thread and wait for its answer; once the
// event loop has ended they answer false (or an error).
class Window {
public:
    virtual ~Window() = default;

    virtual std::string const& label() const = 0;
    virtual WebView& web_view() = 0;

    virtual Result<> show() = 0;
    virtual Result<> hide() = 0;
    virtual Result<> unminimize() = 0;
    virtual Result<> focus() = 0;
    virtual Result<> maximize() = 0;
    virtual Result<> set_content_size(Size) = 0;
    virtual Result<> set_position(Position) = 0;

    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual Result<WindowPlacement> placement() const = 0;

    // Replaces the handler; events are delivered on the main thread.
    virtual void set_event_handler(WindowEventHandler) = 0;
};

}
