// SPDX-License-Identifier: MIT
#include "net/url.hpp"

#include "net/ascii.hpp"
#include "net/url_host.hpp"
#include "platform/text/utf8.hpp"

#include <array>
#include <cstdio>
#include <vector>

namespace quorvale::net {

namespace {

// Turns URL text into a Url and back. parse_url cleans the input, reads the scheme, cuts the
// fragment and query off the end, then picks one of five routes by scheme and leading slashes:
// file, other special schemes, a non-special scheme with an authority, a rooted path, or an opaque
// path. Components are percent-encoded as they are stored, so href and origin only join strings.
// The helpers compare schemes in lower case, so the scheme has to be lowered before anything asks
// about it.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
};

// Gives every syntax failure raised here the same Invalid kind; errors from detail::parse_host are
// passed on unchanged instead.
std::unexpected<Error> not_a_url(char const* what)
{
    return fail(ErrorKind::Invalid, what);
}

// Tells whether a byte must be escaped in a component. The sets widen from query to path to
// userinfo, while Fragment stands apart: it escapes the backtick but not "#". "%" is in no set, so
// an existing "%41" stays as it is and encoding a text twice changes nothing more.
bool in_set(unsigned char c, EncodeSet set)
{
    // Control bytes, DEL and every byte of a multi-byte UTF-8 character are escaped in all sets,
    // so stored text is printable ASCII.
    if (c < 0x20 || c > 0x7E)
        return true;
    if (set == EncodeSet::C0Control)
        return false;
    if (set == EncodeSet::Fragment)
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool const query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    if (set == EncodeSet::Query)
        return query;
    if (set == EncodeSet::SpecialQuery)
        return query || c == '\'';
    bool const path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == EncodeSet::Path)
        return path;
    return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\'
        || c == ']' || c == '^' || c == '|';
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    // The loop variable must be unsigned: a negative char would fall below 0x20 and print as more
    // than two hex digits. "é" in UTF-8 is C3 A9 and becomes "%C3%A9".
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            // Room for "%", two hex digits and the terminating null.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string encoded(std::string_view text, EncodeSet set)
{
    std::string out;
    append_encoded(out, text, set);
    return out;
}

bool is_single_dot(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Matches exactly two characters, as in "C:" or "C|"; "C:x" is an ordinary segment.
bool is_windows_drive_letter(std::string_view segment)
{
    return segment.size() == 2 && is_ascii_alpha(segment[0]) && (segment[1] == ':' || segment[1] == '|');
}

// A backslash separates only in special schemes; elsewhere it is plain text and stays in its
// segment.
bool is_separator(char c, bool special)
{
    return c == '/' || (special && c == '\\');
}

// The path state of the standard: splits at separators, resolves "." and
// ".." (also written with %2e) and encodes each segment.
void parse_path(std::vector<std::string>& segments, std::string_view input, bool special, bool file)
{
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < input.size() && !is_separator(input[end], special))
            ++end;
        std::string_view const segment = input.substr(start, end - start);
        bool const at_end = end >= input.size();
        if (is_double_dot(segment)) {
            // A file URL's drive letter is the root and is never popped.
            bool const keeps_drive = file && segments.size() == 1 && segments[0].size() == 2
                && is_ascii_alpha(segments[0][0]) && segments[0][1] == ':';
            // ".." at the root has nothing to remove and is ignored, so "/../a" gives "/a".
            if (!segments.empty() && !keeps_drive)
                segments.pop_back();
            // A trailing dot segment leaves an empty one behind to keep the final slash: "/a/b/.."
            // becomes "/a/", not "/a".
            if (at_end)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (at_end)
                segments.emplace_back();
        } else {
            std::string text = encoded(segment, EncodeSet::Path);
            // Only the first segment of a file path can be a drive. "C|" is stored as "C:", the
            // form the drive check for ".." looks for; "|" is not in the path set, so it survives
            // the encoding above.
            if (file && segments.empty() && is_windows_drive_letter(text))
                text[1] = ':';
            segments.push_back(std::move(text));
        }
        if (at_end)
            return;
        start = end + 1;
    }
}

// Carries the parts from parse_authority to take_authority. The credentials are already encoded,
// and the port is empty when it was absent or the default of the scheme.
struct Authority {
    std::string username;
    std::string password;
    std::string host;
    std::optional<std::uint16_t> port;
};

// Parses "[user[:password]@]host[:port]" of the authority part.
void take_authority(Url& url, Authority authority)
{
    url.username = std::move(authority.username);
    url.password = std::move(authority.password);
    url.host = std::move(authority.host);
    url.port = authority.port;
}

Result<Authority> parse_authority(std::string_view text, std::string_view scheme, bool special)
{
    Authority authority;
    // The last "@" ends the credentials, so in "a@b@h" the host is "h" and the username is stored
    // as "a%40b".
    auto const at = text.rfind('@');
    if (at != std::string_view::npos) {
        auto const credentials = text.substr(0, at);
        // The first ":" splits name from password; later ones belong to the password and are
        // encoded, so "u:p:q" gives the password "p%3Aq".
        auto const colon = credentials.find(':');
        authority.username = encoded(credentials.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            authority.password = encoded(credentials.substr(colon + 1), EncodeSet::Userinfo);
        text.remove_prefix(at + 1);
        if (text.empty())
            return not_a_url("credentials without a host");
    }
    // A ":" inside "[...]" belongs to an IPv6 address, not the port.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[')
            in_brackets = true;
        else if (text[i] == ']')
            in_brackets = false;
        else if (text[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    auto const host_text = text.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos || at != std::string_view::npos))
        return not_a_url("an empty host");
    auto host = detail::parse_host(host_text, special);
    if (!host)
        return std::unexpected(std::move(host.error()));
    authority.host = std::move(*host);
    if (colon != std::string_view::npos) {
        auto const port_text = text.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9')
                return not_a_url("a port that is no number");
            port = port * 10 + (c - '0');
            // Checking after each digit keeps the sum from overflowing: it is at most 65535 * 10 +
            // 9 before the test, however many digits follow. Leading zeros are harmless.
            if (port > 65535)
                return not_a_url("a port above 65535");
        }
        if (!port_text.empty() && default_port(scheme) != port)
            authority.port = static_cast<std::uint16_t>(port);
    }
    return authority;
}

// Trims the ends, then drops tabs and line breaks anywhere, even inside the scheme or host. The
// casts to unsigned keep bytes above 0x7F from comparing as negative and being trimmed.
std::string clean_input(std::string_view input)
{
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string out;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    return platform::text::to_valid_utf8(out);
}

}

// Expects a lower-case scheme. "file" is special yet has no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::is_special() const
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

Result<Url> parse_url(std::string_view raw)
{
    // Owns the characters that the views below point into, so it has to live until parsing ends.
    std::string const text = clean_input(raw);
    std::string_view input = text;

    if (input.empty() || !is_ascii_alpha(input[0]))
        return not_a_url("no scheme");
    std::size_t colon = 1;
    while (colon < input.size() && input[colon] != ':') {
        char c = input[colon];
        if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return not_a_url("no scheme");
        ++colon;
    }
    if (colon >= input.size())
        return not_a_url("no scheme");

    Url url;
    for (char c : input.substr(0, colon))
        url.scheme += ascii_lower(c);
    input.remove_prefix(colon + 1);
    // Asked only now because is_special compares the whole lower-case scheme.
    bool const special = url.is_special();
    bool const file = url.scheme == "file";

    // Fragment and query come off the end first; nothing before them can
    // contain a "#", and the authority and path end at the first "?".
    if (auto hash = input.find('#'); hash != std::string_view::npos) {
        url.fragment = encoded(input.substr(hash + 1), EncodeSet::Fragment);
        input = input.substr(0, hash);
    }
    if (auto question = input.find('?'); question != std::string_view::npos) {
        // Special schemes also escape the apostrophe. A bare "?" stores an empty query rather than
        // none, and href writes it back.
        url.query = encoded(input.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        input = input.substr(0, question);
    }

    auto const starts_with_two_separators = [&](std::string_view s) {
        return s.size() >= 2 && is_separator(s[0], special) && is_separator(s[1], special);
    };

    std::vector<std::string> segments;
    if (file) {
        url.host = "";
        if (starts_with_two_separators(input)) {
            input.remove_prefix(2);
            std::size_t end = 0;
            while (end < input.size() && !is_separator(input[end], true))
                ++end;
            auto const host_text = input.substr(0, end);
            if (is_windows_drive_letter(host_text)) {
                // "file://C:/x": the drive letter is the path, not a host.
            } else {
                if (!host_text.empty()) {
                    auto host = detail::parse_host(host_text, true);
                    if (!host)
                        return std::unexpected(std::move(host.error()));
                    url.host = *host == "localhost" ? "" : *host;
                }
                input.remove_prefix(end);
            }
        }
        // Drops the one separator that opens the path, as parse_path expects text after it; left
        // in, it would add an empty first segment.
        if (!input.empty() && is_separator(input[0], true))
            input.remove_prefix(1);
        parse_path(segments, input, true, true);
    } else if (special) {
        // "http:host", "http:\\host" and "http:///host" all name the host.
        while (!input.empty() && is_separator(input[0], true))
            input.remove_prefix(1);
        std::size_t end = 0;
        while (end < input.size() && !is_separator(input[end], true))
            ++end;
        auto authority = parse_authority(input.substr(0, end), url.scheme, true);
        if (!authority)
            return std::unexpected(std::move(authority.error()));
        take_authority(url, std::move(*authority));
        input.remove_prefix(end);
        if (!input.empty())
            input.remove_prefix(1);
        parse_path(segments, input, true, false);
    } else if (starts_with_two_separators(input)) {
        input.remove_prefix(2);
        std::size_t end = input.find('/');
        if (end == std::string_view::npos)
            end = input.size();
        auto authority = parse_authority(input.substr(0, end), url.scheme, false);
        if (!authority)
            return std::unexpected(std::move(authority.error()));
        take_authority(url, std::move(*authority));
        input.remove_prefix(end);
        if (!input.empty()) {
            input.remove_prefix(1);
            parse_path(segments, input, false, false);
        }
    } else if (!input.empty() && input[0] == '/') {
        input.remove_prefix(1);
        parse_path(segments, input, false, false);
    } else {
        // With no leading slash, as in "mailto:x", the rest is one opaque text: dot segments and
        // slashes are left alone and only the smallest set is escaped.
        url.opaque_path = true;
        url.path = encoded(input, EncodeSet::C0Control);
        return url;
    }

    // Each segment brings its own leading slash, so "a" followed by an empty segment gives "/a/".
    for (auto const& segment : segments) {
        url.path += '/';
        url.path += segment;
    }
    // Without a host, a path starting "//" would read back as an authority.
    if (!url.host && segments.size() > 1 && segments[0].empty())
        url.path = "/." + url.path;
    return url;
}

std::string Url::href() const
{
    std::string out = scheme + ":";
    // Tests presence, not content: an empty host still writes "//", while "mailto:x" has none and
    // goes straight to the path.
    if (host) {
        out += "//";
        // A password without a username is written as ":pw@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::string Url::origin() const
{
    // File URLs are special but still get the opaque "null".
    if (!is_special() || scheme == "file" || !host)
        return "null";
    std::string out = scheme + "://" + *host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

// Makes one pass and never rereads its output, so "%2541" gives "%41". "+" is not turned into a
// space, and the result can hold any byte, including nulls or broken UTF-8.
std::string percent_decode(std::string_view text)
{
    auto const hex = hex_digit_value;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}
