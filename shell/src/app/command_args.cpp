// SPDX-License-Identifier: MIT
#include "app/command_args.hpp"

namespace quorvale::app {

std::string CommandArgs::error(std::string_view key, std::string_view reason) const
{
    // Even when the payload is no object the text names the key the command
    // wanted, so the page learns what it should have sent.
    if (!m_payload.is_object())
        return "Invalid argument " + std::string(key) + " for command " + m_command + ": the arguments must be a JSON object.";
    return "Invalid argument " + std::string(key) + " for command " + m_command + ": " + std::string(reason) + ".";
}

nlohmann::json const* CommandArgs::member(std::string_view key) const
{
    if (!m_payload.is_object())
        return nullptr;
    auto const it = m_payload.find(key);
    return it == m_payload.end() ? nullptr : &*it;
}

CommandArgs::Read<std::string> CommandArgs::text(std::string_view key) const
{
    auto const* value = member(key);
    if (!value)
        return std::unexpected(error(key, "the key is missing"));
    if (!value->is_string())
        return std::unexpected(error(key, "expected a string"));
    return value->get<std::string>();
}

CommandArgs::Read<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const
{
    if (!m_payload.is_object())
        return std::unexpected(error(key, ""));
    auto const* value = member(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return std::unexpected(error(key, "expected a string or null"));
    return std::optional<std::string>(value->get<std::string>());
}

CommandArgs::Read<std::uint64_t> CommandArgs::unsigned_integer(std::string_view key) const
{
    auto const* value = member(key);
    if (!value)
        return std::unexpected(error(key, "the key is missing"));
    // The JSON reader keeps integers written without fraction or exponent
    // as integers; a fraction, an exponent or more than 64 bits makes a
    // floating-point number, which is refused like a negative one.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::unexpected(error(key, "expected a non-negative integer"));
}

CommandArgs::Read<std::map<std::string, std::string>> CommandArgs::text_map(std::string_view key) const
{
    auto const* value = member(key);
    if (!value)
        return std::unexpected(error(key, "the key is missing"));
    if (!value->is_object())
        return std::unexpected(error(key, "expected an object"));
    std::map<std::string, std::string> map;
    for (auto const& [name, item] : value->items()) {
        if (!item.is_string())
            return std::unexpected(error(key, "expected an object whose values are all strings"));
        map.emplace(name, item.get<std::string>());
    }
    return map;
}

}
