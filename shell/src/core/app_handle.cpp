// SPDX-License-Identifier: MIT
#include "core/app_handle.hpp"

#include "core/bridge_protocol.hpp"

#include <nlohmann/json.hpp>

namespace quorvale {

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
