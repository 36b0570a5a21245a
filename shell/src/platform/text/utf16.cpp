// SPDX-License-Identifier: MIT
#include "platform/text/utf16.hpp"

#include "platform/text/utf8.hpp"

namespace quorvale::platform::text {

namespace {

// Reads one scalar value of well-formed UTF-8; false at the first
// ill-formed sequence.
bool next_scalar(std::string_view text, std::size_t& at, char32_t& out)
{
    auto const step = read_utf8(text, at);
    if (!step.valid)
        return false;
    out = step.scalar;
    // Moves on only after success, so on failure the caller's error names the byte where the bad
    // sequence starts.
    at += step.length;
    return true;
}

void put_unit(std::vector<std::uint8_t>& out, std::uint16_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Does not check cp itself: callers must pass a scalar value, never a surrogate. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void put_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::unexpected<Error> unpaired_surrogate(std::size_t unit)
{
    return fail(ErrorKind::Invalid, "an unpaired surrogate at code unit " + std::to_string(unit));
}

}

Result<> append_utf16le(std::string_view utf8, std::vector<std::uint8_t>& out)
{
    // Every UTF-8 sequence turns into at most twice its length in UTF-16 bytes.
    std::size_t const start = out.size();
    // ASCII is the worst case, one byte becoming two; three-byte sequences shrink to two bytes and
    // four-byte ones stay at four.
    out.reserve(start + 2 * utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t cp = 0;
        if (!next_scalar(utf8, at, cp)) {
            out.resize(start);
            return fail(ErrorKind::Invalid, "not UTF-8 at byte " + std::to_string(at));
        }
        if (cp < 0x10000) {
            put_unit(out, static_cast<std::uint16_t>(cp));
        } else {
            // The 20 bits left after the subtraction are split in two halves of ten. U+1F600
            // leaves 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            put_unit(out, static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            put_unit(out, static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        }
    }
    return {};
}

Result<> append_utf8_from_utf16le(std::span<std::uint8_t const> bytes, std::string& out)
{
    // Must come first: unit reads two bytes for each index, and an odd last byte would otherwise
    // be dropped silently.
    if (bytes.size() % 2 != 0)
        return fail(ErrorKind::Invalid, "an odd number of UTF-16 bytes");
    std::size_t const start = out.size();
    // One code unit gives at most three UTF-8 bytes (a pair gives four).
    out.reserve(start + bytes.size() / 2 * 3);
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    std::size_t const count = bytes.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        char16_t const u = unit(i);
        // A low surrogate met here has no partner, since a proper pair is consumed whole further
        // down.
        if (u >= 0xDC00 && u <= 0xDFFF) {
            out.resize(start);
            return unpaired_surrogate(i);
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Zero lies outside the low surrogate range, so a high surrogate at the very end fails
            // the same test as one with a wrong follower.
            char16_t const low = i + 1 < count ? unit(i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                out.resize(start);
                return unpaired_surrogate(i);
            }
            // Reverses the split in append_utf16le: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            put_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            // Skips the low half, which would otherwise be rejected as unpaired in the next round.
            ++i;
            continue;
        }
        put_utf8(out, u);
    }
    return {};
}

}
