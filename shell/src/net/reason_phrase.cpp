// SPDX-License-Identifier: MIT
#include "net/reason_phrase.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvale::net {

namespace {

// Turns a numeric HTTP status into its phrase, or into a text of number and phrase, from a table
// fixed at compile time. status_text builds on reason_phrase, which finds the entry by binary
// search, so new entries must go in at their place in ascending order. A status that is not listed
// gives an empty phrase from the one and a placeholder from the other.
struct Reason {
    std::uint16_t status;
    // Views a string literal, so a phrase handed out stays valid for the whole run.
    std::string_view phrase;
};

// Sorted by status.
constexpr std::array REASONS {
    Reason { 100, "Continue" },
    Reason { 101, "Switching Protocols" },
    Reason { 102, "Processing" },
    Reason { 103, "Early Hints" },
    Reason { 200, "OK" },
    Reason { 201, "Created" },
    Reason { 202, "Accepted" },
    Reason { 203, "Non Authoritative Information" },
    Reason { 204, "No Content" },
    Reason { 205, "Reset Content" },
    Reason { 206, "Partial Content" },
    Reason { 207, "Multi-Status" },
    Reason { 208, "Already Reported" },
    Reason { 226, "IM Used" },
    Reason { 300, "Multiple Choices" },
    Reason { 301, "Moved Permanently" },
    Reason { 302, "Found" },
    Reason { 303, "See Other" },
    Reason { 304, "Not Modified" },
    Reason { 305, "Use Proxy" },
    Reason { 307, "Temporary Redirect" },
    Reason { 308, "Permanent Redirect" },
    Reason { 400, "Bad Request" },
    Reason { 401, "Unauthorized" },
    Reason { 402, "Payment Required" },
    Reason { 403, "Forbidden" },
    Reason { 404, "Not Found" },
    Reason { 405, "Method Not Allowed" },
    Reason { 406, "Not Acceptable" },
    Reason { 407, "Proxy Authentication Required" },
    Reason { 408, "Request Timeout" },
    Reason { 409, "Conflict" },
    Reason { 410, "Gone" },
    Reason { 411, "Length Required" },
    Reason { 412, "Precondition Failed" },
    Reason { 413, "Payload Too Large" },
    Reason { 414, "URI Too Long" },
    Reason { 415, "Unsupported Media Type" },
    Reason { 416, "Range Not Satisfiable" },
    Reason { 417, "Expectation Failed" },
    Reason { 418, "I'm a teapot" },
    Reason { 421, "Misdirected Request" },
    Reason { 422, "Unprocessable Entity" },
    Reason { 423, "Locked" },
    Reason { 424, "Failed Dependency" },
    Reason { 425, "Too Early" },
    Reason { 426, "Upgrade Required" },
    Reason { 428, "Precondition Required" },
    Reason { 429, "Too Many Requests" },
    Reason { 431, "Request Header Fields Too Large" },
    Reason { 451, "Unavailable For Legal Reasons" },
    Reason { 500, "Internal Server Error" },
    Reason { 501, "Not Implemented" },
    Reason { 502, "Bad Gateway" },
    Reason { 503, "Service Unavailable" },
    Reason { 504, "Gateway Timeout" },
    Reason { 505, "HTTP Version Not Supported" },
    Reason { 506, "Variant Also Negotiates" },
    Reason { 507, "Insufficient Storage" },
    Reason { 508, "Loop Detected" },
    Reason { 510, "Not Extended" },
    Reason { 511, "Network Authentication Required" },
};

}

std::string_view reason_phrase(std::uint16_t status)
{
    // Finds the first entry whose status is not below the one asked for: 404 lands on its own
    // entry, 299 on the one for 300, and 600 on the end.
    auto const it = std::ranges::lower_bound(REASONS, status, {}, &Reason::status);
    // The end is tested before the entry is read. The equality then turns a near miss away: for
    // 299 the entry found holds 300, so the answer is empty.
    return it != REASONS.end() && it->status == status ? it->phrase : std::string_view();
}

std::string status_text(std::uint16_t status)
{
    auto const phrase = reason_phrase(status);
    // The number is written without padding, so 7 gives "7 <unknown status code>".
    return std::to_string(status) + " " + std::string(phrase.empty() ? "<unknown status code>" : phrase);
}

}
