// SPDX-License-Identifier: MIT
#include "session/proxy/api_response.hpp"

namespace quorvale::session {

// Moves the answer's strings into an ordered JSON record, so the answer is spent afterwards;
// without an ETag, "headers" is still there as an empty object.
nlohmann::ordered_json ApiResponse::to_json() &&
{
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    if (etag)
        headers["etag"] = std::move(*etag);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = status;
    out["body"] = std::move(body);
    out["headers"] = std::move(headers);
    return out;
}

}
