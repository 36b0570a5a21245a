// SPDX-License-Identifier: MIT
// The request proxy's path and destination rules: a path the page sends
// either is refused or leads to the chat server's own origin, under /api/
// or to /auth/mode, by a URL that libcurl gets exactly as it was checked.
#include "net/url.hpp"
#include "session/api_path.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace quorvale;

namespace {
constexpr std::string_view ORIGIN = "https://chat.example.com";
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const path(reinterpret_cast<char const*>(data), size);
    if (!session::is_allowed_api_path(path))
        return 0;
    FUZZ_CHECK(path.size() <= session::MAX_API_PATH_LENGTH);
    FUZZ_CHECK(path.find_first_of("\r\n#\\") == std::string_view::npos);
    FUZZ_CHECK(path.find("..") == std::string_view::npos);
    FUZZ_CHECK(path.starts_with("/api/") || path == session::AUTH_MODE_PATH);

    auto const url = net::parse_url(std::string(ORIGIN) + std::string(path));
    if (!url || url->origin() != ORIGIN || !session::is_api_route(url->path))
        return 0; // refused as the proxy refuses it
    auto const sent = url->href();
    FUZZ_CHECK(sent.starts_with(std::string(ORIGIN) + "/api/") || sent.starts_with(std::string(ORIGIN) + "/auth/mode"));
    // What is sent parses to the same place: no second reading of it can
    // lead elsewhere.
    auto const again = net::parse_url(sent);
    FUZZ_CHECK(again && again->href() == sent && again->origin() == ORIGIN && again->path == url->path);
    FUZZ_CHECK(sent.find_first_of(std::string_view("\0\r\n \t", 5)) == std::string::npos);
    return 0;
}
