// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::bridge {

// Name of the web view's script-message channel that carries page calls.
// A call is the JSON object {"cmd": <name>, "args": <object>}; the answer is
// the command's JSON value, a rejection the command's failure text.
inline constexpr std::string_view MESSAGE_CHANNEL = "quorvale";

// Page-side function, defined by the bridge script, that native events are
// delivered through: <DELIVER_FUNCTION>(<event name>, <payload JSON>).
inline constexpr std::string_view DELIVER_FUNCTION = "__QUORVALE_DELIVER__";

// The program's own URL scheme that the front end is served on.
inline constexpr std::string_view APP_SCHEME = "quorvale";

}
