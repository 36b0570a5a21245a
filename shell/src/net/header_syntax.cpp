// SPDX-License-Identifier: MIT
#include "net/header_syntax.hpp"

#include "net/ascii.hpp"

#include <algorithm>
#include <ranges>

namespace quorvale::net {

namespace {

// Checks header names and values byte by byte: names against the token characters, values against
// control bytes.
bool is_token_char(unsigned char c)
{
    if (is_ascii_digit(static_cast<char>(c)) || is_ascii_alpha(static_cast<char>(c)))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").contains(static_cast<char>(c));
}

}

bool is_http_token(std::string_view text)
{
    // all_of holds for empty text, so that case is refused separately.
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_token_char(static_cast<unsigned char>(c));
    });
}

bool is_header_value(std::string_view text)
{
    return std::ranges::none_of(text, [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes.
        auto const byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

}
