// SPDX-License-Identifier: MIT
#include "bundle/asset_server.hpp"

#include "bundle/content_type.hpp"
#include "bundle/security_policy.hpp"
#include "net/url.hpp"
#include "platform/text/utf8.hpp"

#include <array>
#include <optional>

namespace quorvale::bundle {

namespace {

// Turns a request address into a response built from the embedded front end. serve_asset cuts the
// address down to its path, percent-decodes it, tries four lookup keys in order and answers with
// the first asset found, or with a 404 when none is. asset_key brings the path-based keys into one
// normal form before the lookup. An asset whose matched key ends in ".html" also gets a security
// policy that includes its own hash sources.
bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What follows the origin in the URL, without query and fragment.
std::string_view request_path(std::string_view uri)
{
    // Cut first, so that a "://" or "/" inside a query is not taken for the authority or the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    auto const authority = uri.find("://");
    if (authority == std::string_view::npos) {
        auto const colon = uri.find(':');
        return colon == std::string_view::npos ? uri : uri.substr(colon + 1);
    }
    auto const slash = uri.find('/', authority + 3);
    return slash == std::string_view::npos ? std::string_view {} : uri.substr(slash);
}

}

std::string asset_key(std::string_view path)
{
    std::string key;
    std::size_t start = 0;
    // "a//./b" gives "/a/b". After the last segment `start` becomes path.size() + 1, which ends
    // the loop.
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto const segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

platform::SchemeResponse serve_asset(AssetProvider const& assets, std::string_view policy, std::string_view origin, std::string_view request_uri)
{
    std::string_view raw = request_path(request_uri);
    if (ends_with(raw, "/"))
        raw.remove_suffix(1);
    // Decoded only after the query is cut off, so an encoded "%3F" stays part of the path.
    std::string path = platform::text::to_valid_utf8(net::percent_decode(raw));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", in
    // that order.
    std::array<std::string, 4> const candidates {
        asset_key(path),
        asset_key(path + ".html"),
        asset_key(path + "/index.html"),
        "/index.html",
    };
    std::optional<std::string> body;
    std::string_view resolved;
    for (auto const& candidate : candidates) {
        if (auto found = assets.get_asset(candidate)) {
            body = std::move(*found);
            resolved = candidate;
            break;
        }
    }
    if (!body) {
        return platform::SchemeResponse {
            .status = 404,
            .headers = { { "Access-Control-Allow-Origin", std::string(origin) }, { "Content-Type", "text/plain" } },
            .body = "Not found",
        };
    }

    // Braced initialisers run in order, so content_type reads the body before it is moved out.
    platform::SchemeResponse response {
        .status = 200,
        .headers = {
            { "Access-Control-Allow-Origin", std::string(origin) },
            { "Content-Type", std::string(content_type(path, *body)) },
        },
        .body = std::move(*body),
    };
    // Tests the matched key, not the requested path: "/settings" answered from "/index.html" still
    // needs the policy.
    if (ends_with(resolved, ".html"))
        response.headers.push_back({ "Content-Security-Policy", page_policy(policy, assets.hash_sources(resolved)) });
    return response;
}

}
