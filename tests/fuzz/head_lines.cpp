// SPDX-License-Identifier: MIT
// Header syntax and response head lines: a head split into lines as
// libcurl hands them over gives fields with a name and a value without
// surrounding spaces and tabs, and the syntax checks agree with their
// definitions.
#include "net/header_lines.hpp"
#include "net/header_syntax.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace quorvale::net;

namespace {

bool token_char(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);

    bool token = !text.empty();
    bool value = true;
    for (unsigned char c : text) {
        token = token && token_char(c);
        value = value && !((c < 0x20 && c != '\t') || c == 0x7F);
    }
    FUZZ_CHECK(is_http_token(text) == token);
    FUZZ_CHECK(is_header_value(text) == value);

    std::vector<HttpHeader> headers;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        auto const line = text.substr(start, end - start);
        auto const kind = read_head_line(line, headers);
        if (line.starts_with("HTTP/"))
            FUZZ_CHECK(kind == HeadLine::Status && headers.empty());
        start = end;
    }
    for (auto const& header : headers) {
        FUZZ_CHECK(!header.name.empty());
        FUZZ_CHECK(header.name.find(':') == std::string::npos);
        FUZZ_CHECK(header.name.find('\n') == std::string::npos);
        FUZZ_CHECK(header.value.find('\n') == std::string::npos);
        if (!header.value.empty())
            FUZZ_CHECK(!blank(header.value.front()) && !blank(header.value.back()));
    }
    return 0;
}
