// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorvale {

// Reads text that must be exactly one JSON value, with only blanks, tabs, CR
// and LF around it, except that the JSON reader skips one byte-order mark
// at the very start (as JSON readers may); a caller whose rule forbids it
// refuses it first. The JSON reader takes a NUL byte for the end of its
// input, which would accept "{}" followed by NUL and anything at all; a NUL
// is never valid JSON, so any NUL refuses the text. Fails (Invalid) for
// text that is not one JSON value.
inline Result<nlohmann::json> parse_json_text(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return fail(ErrorKind::Invalid, "a NUL byte in JSON text");
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return fail(ErrorKind::Invalid, "not one JSON value");
    return value;
}

}
