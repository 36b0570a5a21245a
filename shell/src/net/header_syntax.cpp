// SPDX-License-Identifier: MIT
#include "net/header_syntax.hpp"

#include <algorithm>
#include <ranges>

namespace quorvale::net {

namespace {

bool is_token_char(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").contains(static_cast<char>(c));
}

}

bool is_http_token(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_token_char(static_cast<unsigned char>(c));
    });
}

bool is_header_value(std::string_view text)
{
    return std::ranges::none_of(text, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

}
