// SPDX-License-Identifier: MIT
#include "net/base64url.hpp"

#include <cstddef>

namespace quorvale::net {

namespace {

// Turns bytes into text, three bytes to four characters, by cutting each 24-bit group into 6-bit
// indexes into this table. The string_view overload only views its characters as bytes and
// forwards to the span one.
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}

std::string base64url_encode(std::span<unsigned char const> bytes)
{
    std::string out;
    // Rounds up to whole groups, so it can exceed the result by two: 4 bytes reserve 8 characters
    // and give 6.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned const group = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        out += ALPHABET[(group >> 18) & 63];
        out += ALPHABET[(group >> 12) & 63];
        out += ALPHABET[(group >> 6) & 63];
        out += ALPHABET[group & 63];
    }
    std::size_t const rest = bytes.size() - i;
    if (rest == 0)
        return out;
    // Missing low bits are zero: the single byte 0x4D gives indexes 19 and 16, "TQ".
    unsigned const group = (unsigned(bytes[i]) << 16) | (rest == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
    out += ALPHABET[(group >> 18) & 63];
    out += ALPHABET[(group >> 12) & 63];
    if (rest == 2)
        out += ALPHABET[(group >> 6) & 63];
    return out;
}

std::string base64url_encode(std::string_view bytes)
{
    return base64url_encode(std::span(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()));
}

}
