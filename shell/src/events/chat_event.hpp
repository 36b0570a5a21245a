// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::events {

// The program's only way of emitting "chat-event". The payload is written
// as compact JSON with the members of every object in sorted order; a
// failed delivery is dropped.
void emit_chat_event(AppHandle const& app, nlohmann::json const& payload);

// The session has ended; the stream task has stopped.
nlohmann::json expired_payload();
// A connection attempt failed; the stream task tries again after its delay.
nlohmann::json offline_payload();

}
