// SPDX-License-Identifier: MIT
#include "session/sign_in/callback_request.hpp"

#include "net/url.hpp"
#include "platform/text/utf8.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quorvale::session {

namespace {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Without a line feed the whole text counts as the line. A trailing "\r" then stays on it, which
// first_two_tokens takes as white space.
std::string_view request_line(std::string_view text)
{
    auto const end = text.find('\n');
    if (end == std::string_view::npos)
        return text;
    auto line = text.substr(0, end);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// The first two white-space separated tokens of valid UTF-8 text; empty
// where there are fewer.
std::pair<std::string_view, std::string_view> first_two_tokens(std::string_view line)
{
    std::string_view tokens[2];
    std::size_t found = 0;
    std::size_t start = std::string_view::npos;
    // `start` is the offset of the token being read, or npos between tokens, so leading or
    // repeated white space yields no empty token. Steps cover whole characters, so a cut never
    // falls inside one.
    for (std::size_t at = 0; at < line.size() && found < 2;) {
        auto const step = platform::text::read_utf8(line, at);
        if (!is_white_space(step.scalar)) {
            if (start == std::string_view::npos)
                start = at;
        } else if (start != std::string_view::npos) {
            tokens[found++] = line.substr(start, at - start);
            start = std::string_view::npos;
        }
        at += step.length;
    }
    // A token that runs to the end of the line has no white space after it to close it in the
    // loop.
    if (start != std::string_view::npos && found < 2)
        tokens[found++] = line.substr(start);
    return { tokens[0], tokens[1] };
}

// One name or value of an application/x-www-form-urlencoded text.
std::string form_decode(std::string_view text)
{
    std::string plus_as_space(text);
    // Plus signs are replaced before percent-decoding, so an escaped one survives: "a+b%2Bc"
    // becomes "a b+c".
    std::ranges::replace(plus_as_space, '+', ' ');
    return platform::text::to_valid_utf8(net::percent_decode(plus_as_space));
}

// exchange_body in desktop_sign_in.cpp puts the code into JSON without escaping and relies on this
// check.
bool is_hex_code(std::string_view code)
{
    return code.size() == 64 && std::ranges::all_of(code, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The state is the one secret the caller proves it saw, so compare it in
// time that does not depend on where the first difference lies.
bool same_state(std::string_view given, std::string_view expected)
{
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}

CallbackVerdict judge_callback_request(std::string_view bytes, std::uint16_t port, std::string_view expected_state)
{
    // `method` and `target` are views into `text`, so it has to outlive their last use.
    auto const text = platform::text::to_valid_utf8(bytes);
    auto const [method, target] = first_two_tokens(request_line(text));
    if (method != "GET" || !target.starts_with("/callback?"))
        return {};

    auto const url = net::parse_url("http://127.0.0.1:" + std::to_string(port) + std::string(target));
    if (!url)
        return {};

    // The last pair of a name wins.
    std::optional<std::string> state;
    std::optional<SecretString> code;
    std::string_view query = url->query ? std::string_view(*url->query) : std::string_view();
    while (!query.empty()) {
        auto const end = std::min(query.find('&'), query.size());
        auto const piece = query.substr(0, end);
        // For "a=1&b=2", `end` is 3 and 4 characters go, leaving "b=2". There find gives npos,
        // `end` becomes 3 and the cap removes just those 3, which ends the loop.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (piece.empty())
            continue;
        auto const equals = piece.find('=');
        auto const name = form_decode(piece.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string() : form_decode(piece.substr(equals + 1));
        if (name == "state")
            state = std::move(value);
        else if (name == "code")
            code.emplace(value);
        // Clears the plain copy of a code once `code` holds its own; a string moved into `state`
        // is still valid to wipe.
        wipe(value);
    }

    // The state is judged before the code, so a request without the right one stays Refused
    // whatever code it brings.
    if (!state || !same_state(*state, expected_state))
        return {};
    if (!code || !is_hex_code(code->view()))
        return { .kind = CallbackVerdictKind::MissingCode, .request = std::string(method) + " " + url->path, .code = {} };
    return { .kind = CallbackVerdictKind::Accepted, .request = {}, .code = std::move(*code) };
}

}
