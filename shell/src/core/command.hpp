// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace quorvale {

inline constexpr char const* GENERIC_FAILURE = "Unable to connect securely. Please try again.";

// What a page command answers: its JSON value, or the refusal that the page
// receives as a bare text rejection. The value keeps its members in the
// order they were inserted, because `request` answers its record as status,
// body, headers; a plain nlohmann::json converts to it implicitly.
//
// The page's failure texts are chosen in one place: where a command answers.
// Its body (the command's own file, or the session or events function that
// is that body) turns what failed into the command's sentence for the user
// with `refuse`, an Error of kind Refused whose message is that sentence.
// Every other Error comes from below the commands and says what failed for
// logs and tests; its message never reaches the page, which is told the
// generic failure text instead (page_text).
using CommandOutcome = Result<nlohmann::ordered_json>;

inline std::unexpected<Error> refuse(std::string sentence)
{
    return fail(ErrorKind::Refused, std::move(sentence));
}

// The text that the page's call rejects with.
inline std::string page_text(Error const& error)
{
    return error.kind == ErrorKind::Refused ? error.message : std::string(GENERIC_FAILURE);
}

// Receives the outcome of a command that finishes later, on any thread.
using CommandResponder = std::function<void(CommandOutcome)>;

}
