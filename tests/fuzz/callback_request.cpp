// SPDX-License-Identifier: MIT
// The sign-in callback parser: whatever bytes a loopback connection sends,
// only a GET of /callback with this sign-in's state is let through, and an
// accepted code is exactly 64 hexadecimal digits.
#include "session/sign_in/callback_request.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace quorvale;

namespace {
constexpr std::string_view STATE = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::uint16_t PORT = 41234;

// The characters with the Unicode White_Space property in UTF-8, but for
// LF, which ends the request line.
constexpr std::string_view WHITE_SPACE[] = {
    "\t", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The bytes after any white space that opens the request line: the request
// line is split at runs of white space and empty pieces are dropped, so
// white space may come before the method.
std::string_view after_leading_white_space(std::string_view bytes)
{
    for (bool skipped = true; skipped;) {
        skipped = false;
        for (auto const space : WHITE_SPACE) {
            if (bytes.starts_with(space)) {
                bytes.remove_prefix(space.size());
                skipped = true;
            }
        }
    }
    return bytes;
}
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    auto const verdict = session::judge_callback_request(bytes, PORT, STATE);
    switch (verdict.kind) {
    case session::CallbackVerdictKind::Accepted: {
        FUZZ_CHECK(after_leading_white_space(bytes).starts_with("GET"));
        FUZZ_CHECK(bytes.find("callback") != std::string_view::npos);
        auto const code = verdict.code.view();
        FUZZ_CHECK(code.size() == 64);
        for (char c : code)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        // Another sign-in's state never lets the same request through.
        auto const other = session::judge_callback_request(bytes, PORT, std::string(64, '9'));
        FUZZ_CHECK(other.kind == session::CallbackVerdictKind::Refused);
        break;
    }
    case session::CallbackVerdictKind::MissingCode:
        FUZZ_CHECK(verdict.code.empty());
        FUZZ_CHECK(session::judge_callback_request(bytes, PORT, std::string(64, '9')).kind == session::CallbackVerdictKind::Refused);
        break;
    case session::CallbackVerdictKind::Refused:
        FUZZ_CHECK(verdict.code.empty());
        break;
    }
    return 0;
}
