// SPDX-License-Identifier: MIT
#include "platform/text/utf8.hpp"

namespace quorvale::platform::text {

// Decodes UTF-8 one sequence at a time and repairs text that holds ill-formed ones. The lead byte
// sets the length and the first bits, and each continuation byte adds six more. Both repair
// functions step by the returned length, which is at least 1 even for bad input, so their loops
// always advance.
Utf8Step read_utf8(std::string_view bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(at);
    if (lead < 0x80)
        return { .scalar = lead, .length = 1, .valid = true };

    std::size_t length = 0;
    char32_t scalar = 0;
    // Limits for the second byte alone. Narrowing them keeps out overlongs (E0 80), surrogates (ED
    // A0) and values above U+10FFFF (F4 90).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }

    std::size_t k = 1;
    for (; k < length && at + k < bytes.size(); ++k) {
        unsigned char const c = byte(at + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            break;
        scalar = (scalar << 6) | (c & 0x3F);
    }
    // Also reached when the text ends too soon. E2 82 41 stops at k = 2, so 41 is read afresh.
    if (k < length)
        return { .scalar = 0, .length = k, .valid = false };
    return { .scalar = scalar, .length = length, .valid = true };
}

void make_valid_utf8(std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const step = read_utf8(text, i);
        if (!step.valid) {
            text = to_valid_utf8(text);
            return;
        }
        i += step.length;
    }
}

std::string to_valid_utf8(std::string_view bytes)
{
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto const step = read_utf8(bytes, i);
        if (step.valid)
            out.append(bytes.substr(i, step.length));
        else
            out += REPLACEMENT;
        i += step.length;
    }
    return out;
}

}
