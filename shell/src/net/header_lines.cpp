// SPDX-License-Identifier: MIT
#include "net/header_lines.hpp"

namespace quorvale::net {

namespace {

// The line's own break, CRLF or a bare LF; any other CR stays in the line.
std::string_view without_line_break(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// HTTP's optional white space is space and tab alone. A CR or another
// control byte stays in the value, where the checks of its readers see it:
// stripped, it would make a broken value look clean.
std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}

HeadLine read_head_line(std::string_view line, std::vector<HttpHeader>& headers)
{
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return HeadLine::Status;
    }
    // Where libcurl ends the head: at a line that begins with CR or LF. A
    // line of blanks does not end it; libcurl reads it as a folded line and
    // goes on with the head, so the fields after it are read here too.
    if (line.empty() || line.front() == '\r' || line.front() == '\n')
        return HeadLine::End;
    auto const content = without_line_break(line);
    if (content.front() == ' ' || content.front() == '\t') {
        // An obsolete folded line continues the previous value; onto an
        // empty value it is the value, with no blank in front.
        auto const more = trimmed(content);
        if (!headers.empty() && !more.empty()) {
            auto& value = headers.back().value;
            if (!value.empty())
                value += ' ';
            value += more;
        }
        return HeadLine::Field;
    }
    auto const colon = content.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return HeadLine::Field;
    headers.push_back({ std::string(content.substr(0, colon)), std::string(trimmed(content.substr(colon + 1))) });
    return HeadLine::Field;
}

}
