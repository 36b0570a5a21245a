// SPDX-License-Identifier: MIT
#include "core/app_handle.hpp"

#include <string>

namespace quorvale {

std::shared_ptr<platform::Window> AppHandle::main_window() const
{
    auto window = m_platform->find_window(std::string(MAIN_WINDOW_LABEL));
    if (!window || window->label() != MAIN_WINDOW_LABEL)
        return nullptr;
    return window;
}

void AppHandle::show_main_window() const
{
    auto const bring_forward = [](AppHandle const& app) {
        auto window = app.main_window();
        if (!window)
            return;
        // Each request runs whatever the one before it answered.
        (void)window->show();
        (void)window->unminimize();
        (void)window->focus();
    };
    auto& loop = m_platform->event_loop();
    if (loop.is_main_thread()) {
        bring_forward(*this);
        return;
    }
    // Not waited for: a caller on a worker thread must not hang when the
    // event loop is already ending.
    loop.post([app = *this, bring_forward] { bring_forward(app); });
}

}
