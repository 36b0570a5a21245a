// SPDX-License-Identifier: MIT
// The URL and host parser: any text either is refused or gives a URL whose
// serialisation parses back to the very same URL.
#include "net/url.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using quorvale::net::parse_url;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const url = parse_url(input);
    if (!url)
        return 0;
    auto const href = url->href();
    auto const again = parse_url(href);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->href() == href);
    FUZZ_CHECK(again->scheme == url->scheme);
    FUZZ_CHECK(again->host == url->host);
    FUZZ_CHECK(again->port == url->port);
    FUZZ_CHECK(again->path == url->path);
    FUZZ_CHECK(again->query == url->query);
    FUZZ_CHECK(again->fragment == url->fragment);
    FUZZ_CHECK(again->origin() == url->origin());
    // A host never holds what would end it or hide another one in it.
    if (url->host && url->is_special()) {
        for (char c : *url->host)
            FUZZ_CHECK(c != '\0' && c != '/' && c != '@' && c != '?' && c != '#' && c != '\\' && c != ' ' && c != '%');
    }
    return 0;
}
