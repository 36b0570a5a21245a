// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "net/ascii.hpp"

#include <algorithm>

namespace quorvale::net {

// Scans the headers in order and returns a copy of the first value whose name matches, ignoring
// ASCII case; later duplicates are not seen.
std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    auto const same_name = [name](HttpHeader const& header) { return equals_ignoring_ascii_case(header.name, name); };
    auto const found = std::ranges::find_if(headers, same_name);
    if (found == headers.end())
        return std::nullopt;
    return found->value;
}

}
