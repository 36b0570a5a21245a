// SPDX-License-Identifier: MIT
#include "events/chat_event.hpp"

namespace quorvale::events {

void emit_chat_event(AppHandle const& app, nlohmann::json const& payload)
{
    // nlohmann::json keeps object members sorted by name and writes no
    // blanks, which is the form every payload reaches the page in.
    app.emit(CHAT_EVENT, payload);
}

nlohmann::json expired_payload()
{
    return { { "expired", true } };
}

nlohmann::json offline_payload()
{
    return { { "offline", true } };
}

}
