// SPDX-License-Identifier: MIT
#pragma once

#include "core/command.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorvale::bridge {

// The native end of the page's event listeners. Listening itself happens in
// the page (native events reach every page and the page script hands them to
// its own handlers); the native side only hands out the ids, so that the
// grant decides who may listen at all.
class ListenerRegistry {
public:
    // "event:listen" {event} answers a new id; "event:unlisten" {event, id}
    // answers null. Argument errors answer as for any command.
    CommandOutcome handle(std::string_view command, nlohmann::json const& args);

private:
    std::atomic<std::uint64_t> m_next_id { 1 };
};

}
