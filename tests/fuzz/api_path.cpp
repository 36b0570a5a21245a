// SPDX-License-Identifier: MIT
// The request proxy's path and destination rules: a path the page sends
// either is refused with one of the proxy's texts or leads to the chat
// server's own origin, under /api/ or to exactly /auth/mode with no query,
// by a URL that libcurl gets exactly as it was checked.
#include "core/command.hpp"
#include "net/url.hpp"
#include "session/proxy/api_path.hpp"
#include "session/proxy/request_proxy.hpp"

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
    auto const url = session::api_destination(ORIGIN, path);
    if (!session::is_allowed_api_path(path)) {
        FUZZ_CHECK(!url && url.error().message == session::INVALID_API_PATH);
        return 0;
    }
    FUZZ_CHECK(path.size() <= session::MAX_API_PATH_LENGTH);
    FUZZ_CHECK(path.find_first_of("\r\n#\\") == std::string_view::npos);
    FUZZ_CHECK(path.find("..") == std::string_view::npos);
    FUZZ_CHECK(path.starts_with("/api/") || path == session::AUTH_MODE_PATH);
    if (!url) {
        std::string_view const text = url.error().message;
        FUZZ_CHECK(text == GENERIC_FAILURE || text == session::INVALID_DESTINATION);
        return 0;
    }

    FUZZ_CHECK(url->origin() == ORIGIN);
    auto const sent = url->href();
    if (url->path == session::AUTH_MODE_PATH) {
        // The one path outside /api/ goes out bare: no query, not even "?".
        FUZZ_CHECK(!url->query && !url->fragment);
        FUZZ_CHECK(sent == std::string(ORIGIN) + "/auth/mode");
    } else {
        FUZZ_CHECK(url->path.starts_with("/api/"));
        FUZZ_CHECK(sent.starts_with(std::string(ORIGIN) + "/api/"));
    }
    // What is sent parses to the same place: no second reading of it can
    // lead elsewhere.
    auto const again = net::parse_url(sent);
    FUZZ_CHECK(again && again->href() == sent && again->origin() == ORIGIN && again->path == url->path && again->query == url->query);
    FUZZ_CHECK(sent.find_first_of(std::string_view("\0\r\n \t", 5)) == std::string::npos);
    return 0;
}
