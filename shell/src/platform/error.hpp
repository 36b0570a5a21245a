// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

namespace quorvale {

// What kind of failure an Error is: the few distinctions that callers act
// on. Everything else about it is in its message.
enum class ErrorKind {
    // Nothing is there: no secret stored for the account, no such file.
    NotFound,
    // The input cannot be taken as it is: text that does not parse, a
    // request or a setting that breaks a rule. Nothing was tried.
    Invalid,
    // The input is longer than the place that would keep it.
    TooLong,
    // What the operation needs is not there to take it: no connection to
    // the server, no running instance listening, an event loop that has
    // ended.
    Unavailable,
    // No secure connection: the server's certificate does not chain to the
    // trusted roots, or the TLS handshake failed.
    Insecure,
    // A time limit ran out.
    Timeout,
    // The caller itself asked to stop.
    Cancelled,
    // A page command refused the page's call; the message is the sentence
    // the page shows (see core/command.hpp).
    Refused,
    Other,
};

// One failure, in every layer. Below the page's commands the message is
// for logs and tests only and never reaches the user: where a command
// answers, its body turns what failed into its own sentence for the page
// (core/command.hpp). The platform layer makes an Error of each errno and
// GError, so that neither leaves it.
struct Error {
    ErrorKind kind;
    std::string message;

    bool operator==(Error const&) const = default;
};

// What every fallible operation answers: its value, or why there is none.
// An absence that is no failure (no placement saved, no token stored) is a
// std::optional instead.
template<typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message)
{
    return std::unexpected(Error { kind, std::move(message) });
}

}
