// SPDX-License-Identifier: MIT
#include "session/utf8.hpp"

#include <cstdint>
#include <string_view>

namespace quorvale::session {

namespace {

// Replaces ill-formed UTF-8 with the three-byte encoding of U+FFFD held here. sequence_at reports
// a length whose sign tells decode_utf8_lossy to copy the bytes or replace them. Its size is at
// least 1 either way, so both loops advance.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or, when there is none, the
// length of the maximal subpart to replace (at least 1), as a negative number.
long sequence_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t const lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be overlong; after ED, one above 9F would encode
        // a surrogate, as ED A0 80 does for U+D800.
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 starts at U+10000, below which three bytes suffice, and F4 8F ends at U+10FFFF,
        // the last code point.
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    std::size_t i = 1;
    for (; i < length && at + i < text.size(); ++i) {
        std::uint8_t const b = byte(at + i);
        std::uint8_t const lo = i == 1 ? lower : 0x80;
        std::uint8_t const hi = i == 1 ? upper : 0xBF;
        // The offending byte is not counted: E2 82 41 returns -2, so one replacement is written
        // and 41 is then read as 'A'.
        if (b < lo || b > hi)
            return -static_cast<long>(i);
    }
    // The text ended inside a sequence: a final E2 82 also returns -2 and becomes one replacement.
    if (i < length)
        return -static_cast<long>(i);
    return static_cast<long>(length);
}

}

std::string decode_utf8_lossy(std::string bytes)
{
    std::string_view const text = bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        long const n = sequence_at(text, at);
        if (n < 0)
            break;
        at += static_cast<std::size_t>(n);
    }
    // No bad sequence was found, so the argument itself is returned and no second buffer is built.
    if (at == text.size())
        return bytes;

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    out.append(text.substr(0, at));
    while (at < text.size()) {
        long const n = sequence_at(text, at);
        if (n > 0) {
            out.append(text.substr(at, static_cast<std::size_t>(n)));
            at += static_cast<std::size_t>(n);
        } else {
            out.append(REPLACEMENT);
            at += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

}
