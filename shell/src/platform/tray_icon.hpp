// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"
#include "platform/window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvale::platform {

struct MenuItem {
    std::string id;
    std::string text;
};

enum class MouseButton {
    Left,
    Middle,
    Right,
};

enum class ClickKind {
    Single,
    Double,
};

struct TrayClick {
    MouseButton button;
    ClickKind kind;
};

struct TraySpec {
    std::string id;
    Image icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool menu_on_left_click { false };
    std::function<void(std::string const& item_id)> on_menu;
    std::function<void(TrayClick)> on_click;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Whether a tray host shows the icon now. Hosts come and go (a panel
    // restarts, a desktop has none at all), so ask each time it matters.
    // Main thread only.
    virtual bool is_embedded() const = 0;
};

}
