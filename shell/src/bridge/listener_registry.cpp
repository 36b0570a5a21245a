// SPDX-License-Identifier: MIT
#include "bridge/listener_registry.hpp"

#include "bridge/command_args.hpp"

namespace quorvale::bridge {

// Hands out listener ids and keeps no record of them: `event` need only be a string, and a command
// other than "event:listen" has its id checked, then answers null.
CommandOutcome ListenerRegistry::handle(std::string_view command, nlohmann::json const& args)
{
    CommandArgs const read(command, args);
    auto event = read.text("event");
    if (!event)
        return std::unexpected(std::move(event.error()));
    if (command == "event:listen")
        return m_next_id.fetch_add(1);
    auto id = read.unsigned_integer("id");
    if (!id)
        return std::unexpected(std::move(id.error()));
    return nullptr;
}

}
