// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include <algorithm>

namespace quorvale::net {

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    auto const same_name = [name](HttpHeader const& header) {
        return std::ranges::equal(header.name, name, [](char a, char b) {
            auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
            return lower(a) == lower(b);
        });
    };
    auto const found = std::ranges::find_if(headers, same_name);
    if (found == headers.end())
        return std::nullopt;
    return found->value;
}

}
