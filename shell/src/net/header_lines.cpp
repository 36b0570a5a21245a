// SPDX-License-Identifier: MIT
#include "net/header_lines.hpp"

namespace quorvale::net {

namespace {

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}

HeadLine read_head_line(std::string_view line, std::vector<HttpHeader>& headers)
{
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return HeadLine::Status;
    }
    if (trimmed(line).empty())
        return HeadLine::End;
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded line continues the previous value; onto an
        // empty value it is the value, with no blank in front.
        if (!headers.empty()) {
            auto& value = headers.back().value;
            if (!value.empty())
                value += ' ';
            value += trimmed(line);
        }
        return HeadLine::Field;
    }
    auto const colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return HeadLine::Field;
    headers.push_back({ std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))) });
    return HeadLine::Field;
}

}
