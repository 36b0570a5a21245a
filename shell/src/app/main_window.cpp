// SPDX-License-Identifier: MIT
#include "app/main_window.hpp"

#include <string>

namespace quorvale::app {

std::shared_ptr<platform::Window> main_window(AppHandle const& app)
{
    auto window = app.platform().find_window(std::string(MAIN_WINDOW_LABEL));
    if (!window || window->label() != MAIN_WINDOW_LABEL)
        return nullptr;
    return window;
}

namespace {

void bring_forward(AppHandle const& app)
{
    auto window = main_window(app);
    if (!window)
        return;
    // Each request runs whatever the one before it answered.
    (void)window->show();
    (void)window->unminimize();
    (void)window->focus();
}

}

void show_main_window(AppHandle const& app)
{
    auto& loop = app.platform().event_loop();
    if (loop.is_main_thread()) {
        bring_forward(app);
        return;
    }
    // Not waited for: a caller on a worker thread must not hang when the
    // event loop is already ending.
    loop.post([app] { bring_forward(app); });
}

}
