// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvale::session {

// What `request` answers the page: the server's status, its body as text and
// at most its ETag. Every status is an answer, not a failure.
struct ApiResponse {
    std::uint16_t status { 0 };
    std::string body;
    std::optional<std::string> etag;

    // {"status":…,"body":…,"headers":{…}}, members in that order; the body
    // moves into the record rather than being copied.
    nlohmann::ordered_json to_json() &&;
};

}
