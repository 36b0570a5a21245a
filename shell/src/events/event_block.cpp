// SPDX-License-Identifier: MIT
#include "events/event_block.hpp"

#include "core/json_text.hpp"
#include "platform/text/utf8.hpp"

#include <string>

namespace quorvale::events {

namespace {

// U+FEFF in UTF-8.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The first line that starts with "data: ", without that prefix. Lines end
// at LF; a CR right before the LF is not part of the line; the last line
// needs no LF.
std::optional<std::string_view> data_line(std::string_view text)
{
    while (true) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(DATA_LINE_START))
            return line.substr(DATA_LINE_START.size());
        if (end == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(end + 1);
    }
}

bool nests_deeper_than(std::string_view json, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char const c : json) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}

std::optional<std::uint64_t> json_unsigned(nlohmann::json const& value)
{
    // The reader keeps integers without fraction or exponent as integers;
    // a fraction, an exponent or more than 64 bits make a floating-point
    // number.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

Block read_block(std::string_view bytes)
{
    std::string const text = platform::text::to_valid_utf8(bytes);
    if (text.starts_with(EXPIRED_BLOCK_START))
        return block::Expired {};
    auto const payload = data_line(text);
    // The JSON reader skips a byte-order mark at the start of its input, but
    // only blanks, tabs, CR and LF may stand around the payload's value.
    if (!payload || payload->starts_with(BYTE_ORDER_MARK) || nests_deeper_than(*payload, PACKET_MAX_DEPTH))
        return block::Ignored {};
    auto value = parse_json_text(*payload);
    if (!value || !value->is_object())
        return block::Ignored {};
    auto const found = value->find("cursor");
    if (found == value->end())
        return block::Ignored {};
    auto const cursor = json_unsigned(*found);
    if (!cursor)
        return block::Ignored {};
    return block::Packet { .value = std::move(*value), .cursor = *cursor };
}

}
