// SPDX-License-Identifier: MIT
#include "core/app_handle.hpp"

#include "core/bridge_protocol.hpp"

#include <nlohmann/json.hpp>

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

void AppHandle::emit(std::string_view event, nlohmann::json const& payload) const
{
    // Both values go in as JSON literals, so no text of the payload can end
    // the call and run as script of its own.
    auto const replace = nlohmann::json::error_handler_t::replace;
    std::string script = "window.";
    script += bridge::DELIVER_FUNCTION;
    script += " && window.";
    script += bridge::DELIVER_FUNCTION;
    script += "(";
    script += nlohmann::json(std::string(event)).dump(-1, ' ', false, replace);
    script += ",";
    script += payload.dump(-1, ' ', false, replace);
    script += ");";
    m_platform->run_script_in_pages(script);
}

}
