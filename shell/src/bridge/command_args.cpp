// SPDX-License-Identifier: MIT
#include "bridge/command_args.hpp"

namespace quorvale::bridge {

namespace {

// The JSON type of a value as the reason names it; numbers by the kind the
// readers tell apart.
std::string_view type_of(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::number_unsigned:
        return "a non-negative integer";
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>() < 0 ? "a negative integer" : "a non-negative integer";
    case nlohmann::json::value_t::number_float:
        // The reader makes a float of every number with a fraction or an
        // exponent, and of every integer beyond 64 bits.
        return "a number with a fraction, an exponent or more than 64 bits";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "an unknown value";
}

}

std::unexpected<Error> CommandArgs::error(std::string_view key, std::string_view reason) const
{
    std::string text = "Invalid argument `";
    text += key;
    text += "` of command `";
    text += m_command;
    text += "`: ";
    text += reason;
    return refuse(std::move(text));
}

std::unexpected<Error> CommandArgs::wrong_type(std::string_view key, std::string_view expected, nlohmann::json const& received) const
{
    return error(key, "expected " + std::string(expected) + ", received " + std::string(type_of(received)));
}

CommandArgs::Read<nlohmann::json const*> CommandArgs::member(std::string_view key) const
{
    // Even when the payload is no object the text names the key the command
    // wanted, so the page learns what it should have sent.
    if (!m_payload.is_object())
        return wrong_type(key, "the arguments as an object", m_payload);
    auto const it = m_payload.find(key);
    if (it == m_payload.end())
        return nullptr;
    return &*it;
}

CommandArgs::Read<nlohmann::json const*> CommandArgs::required(std::string_view key) const
{
    auto const value = member(key);
    if (value && !*value)
        return error(key, "the key is missing");
    return value;
}

CommandArgs::Read<std::string> CommandArgs::text(std::string_view key) const
{
    auto const value = required(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return wrong_type(key, "a string", **value);
    return (*value)->get<std::string>();
}

CommandArgs::Read<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const
{
    auto const value = member(key);
    if (!value)
        return std::unexpected(value.error());
    if (!*value || (*value)->is_null())
        return std::optional<std::string>();
    if (!(*value)->is_string())
        return wrong_type(key, "a string or null", **value);
    return std::optional<std::string>((*value)->get<std::string>());
}

CommandArgs::Read<std::uint64_t> CommandArgs::unsigned_integer(std::string_view key) const
{
    auto const value = required(key);
    if (!value)
        return std::unexpected(value.error());
    // The JSON reader keeps integers written without fraction or exponent
    // as integers; a fraction, an exponent or more than 64 bits makes a
    // floating-point number, which is refused like a negative one.
    auto const& number = **value;
    if (number.is_number_unsigned())
        return number.get<std::uint64_t>();
    if (number.is_number_integer() && number.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(number.get<std::int64_t>());
    return wrong_type(key, "a non-negative integer that fits in 64 bits", number);
}

CommandArgs::Read<std::map<std::string, std::string>> CommandArgs::text_map(std::string_view key) const
{
    auto const value = required(key);
    if (!value)
        return std::unexpected(value.error());
    auto const& object = **value;
    if (!object.is_object())
        return wrong_type(key, "an object whose values are all strings", object);
    std::map<std::string, std::string> map;
    for (auto const& [name, item] : object.items()) {
        if (!item.is_string())
            return error(key, "expected an object whose values are all strings, received an object with "
                    + std::string(type_of(item)) + " among its values");
        map.emplace(name, item.get<std::string>());
    }
    return map;
}

}
