// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quorvale::events {

// The opening of a block that ends the session.
inline constexpr std::string_view EXPIRED_BLOCK_START = "event: expired";
// The line prefix that carries a block's payload.
inline constexpr std::string_view DATA_LINE_START = "data: ";
// Deeper payloads are ignored: writing a value out again recurses once per
// level, and no packet of the chat server nests anywhere near this.
inline constexpr std::size_t PACKET_MAX_DEPTH = 512;

namespace block {
struct Ignored { };
struct Expired { };
struct Packet {
    nlohmann::json value;
    std::uint64_t cursor;
};
}
using Block = std::variant<block::Ignored, block::Expired, block::Packet>;

// Reads one block of the event stream (its bytes without the separator).
// A block whose text starts with "event: expired" ends the session; else the
// first line starting with "data: " must hold exactly one JSON object with
// an acceptable `cursor`; anything else is ignored.
Block read_block(std::string_view bytes);

// A JSON integer from 0 to 2^64-1 written without fraction or exponent.
std::optional<std::uint64_t> json_unsigned(nlohmann::json const& value);

}
