// SPDX-License-Identifier: MIT
#pragma once

#include "platform/tray_icon.hpp"

#include <memory>
#include <mutex>

namespace quorvale::platform::fake {

// What a created tray icon shows and how the user reaches it; it outlives
// the Tray handle, so a test can still see that the icon was removed.
class FakeTrayIcon {
public:
    explicit FakeTrayIcon(TraySpec spec)
        : m_spec(std::move(spec))
    {
    }

    TraySpec const& spec() const { return m_spec; }
    bool present() const
    {
        std::lock_guard lock(m_mutex);
        return m_present;
    }
    void remove()
    {
        std::lock_guard lock(m_mutex);
        m_present = false;
    }
    // Whether a tray host shows the icon; a test takes the host away and
    // brings it back.
    bool embedded() const
    {
        std::lock_guard lock(m_mutex);
        return m_present && m_embedded;
    }
    void set_embedded(bool embedded)
    {
        std::lock_guard lock(m_mutex);
        m_embedded = embedded;
    }

    // The user clicks the icon (any button; the handler sorts them out).
    void click(TrayClick click) const
    {
        if (m_spec.on_click)
            m_spec.on_click(click);
    }
    void double_click_left() const { click(TrayClick { MouseButton::Left, ClickKind::Double }); }

    // The user chooses a menu item; false when the menu has no such item.
    bool choose(std::string const& item_id) const
    {
        bool found = false;
        for (auto const& item : m_spec.menu)
            found = found || item.id == item_id;
        if (!found)
            return false;
        if (m_spec.on_menu)
            m_spec.on_menu(item_id);
        return true;
    }

private:
    TraySpec const m_spec;
    mutable std::mutex m_mutex;
    bool m_present { true };
    bool m_embedded { true };
};

class FakeTray final : public Tray {
public:
    explicit FakeTray(std::shared_ptr<FakeTrayIcon> icon)
        : m_icon(std::move(icon))
    {
    }
    ~FakeTray() override { m_icon->remove(); }
    bool is_embedded() const override { return m_icon->embedded(); }

private:
    std::shared_ptr<FakeTrayIcon> m_icon;
};

}
