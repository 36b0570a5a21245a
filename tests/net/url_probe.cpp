// SPDX-License-Identifier: MIT
// Parses each input line (a JSON string) with the program's URL parser and
// writes one JSON line per input: the URL's parts, or null when refused.
// The differential checks against a reference parser drive it.
#include "net/url.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        auto const input = nlohmann::json::parse(line, nullptr, false);
        if (!input.is_string()) {
            std::cout << "{\"error\":\"not a JSON string\"}\n";
            continue;
        }
        auto const url = quorvale::net::parse_url(input.get<std::string>());
        nlohmann::json out = nullptr;
        if (url) {
            out = {
                { "href", url->href() },
                { "origin", url->origin() },
                { "host", url->host ? nlohmann::json(*url->host) : nlohmann::json(nullptr) },
                { "path", url->path },
            };
        }
        // Invalid UTF-8 cannot come out of the parser; replace, never throw.
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return 0;
}
