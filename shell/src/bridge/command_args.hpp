// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/command_declaration.hpp"
#include "core/command.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::bridge {

// Reads the arguments of one page command by key. Every error is a refusal
// with the sentence "Invalid argument `<key>` of command `<command>`:
// <reason>", sent to the page as the command's rejection before its body
// runs; the reason is "the key is missing" or names the expected and the
// received type.
class CommandArgs {
public:
    CommandArgs(std::string_view command, nlohmann::json const& payload)
        : m_command(command)
        , m_payload(payload)
    {
    }

    template<typename T>
    using Read = Result<T>;

    // Required JSON string.
    Read<std::string> text(std::string_view key) const;
    // Absent or null gives none; otherwise a JSON string.
    Read<std::optional<std::string>> optional_text(std::string_view key) const;
    // Required non-negative JSON integer (no fraction, no exponent) that fits in 64 bits.
    Read<std::uint64_t> unsigned_integer(std::string_view key) const;
    // Required JSON object whose member values are all strings.
    Read<std::map<std::string, std::string>> text_map(std::string_view key) const;

    // A declared argument, with the reader of its declared kind.
    Read<std::string> read(Argument<ArgumentKind::Text> argument) const { return text(argument.key); }
    Read<std::optional<std::string>> read(Argument<ArgumentKind::OptionalText> argument) const { return optional_text(argument.key); }
    Read<std::uint64_t> read(Argument<ArgumentKind::UnsignedInteger> argument) const { return unsigned_integer(argument.key); }
    Read<std::map<std::string, std::string>> read(Argument<ArgumentKind::TextMap> argument) const { return text_map(argument.key); }

private:
    std::unexpected<Error> error(std::string_view key, std::string_view reason) const;
    std::unexpected<Error> wrong_type(std::string_view key, std::string_view expected, nlohmann::json const& received) const;
    // The member under `key`, or the error for a missing key or a payload that is no object.
    Read<nlohmann::json const*> member(std::string_view key) const;
    // Like member, but a missing key is an error too.
    Read<nlohmann::json const*> required(std::string_view key) const;

    std::string m_command;
    nlohmann::json const& m_payload;
};

}
