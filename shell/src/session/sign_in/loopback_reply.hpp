// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace quorvale::session {

// What the browser tab shows once the program has its sign-in code.
inline constexpr std::string_view CALLBACK_REPLY_BODY = "Return to Quorvale Chat to finish signing in. You may close this tab.";

// The whole HTTP reply to the accepted callback: 200, plain text, not to be
// cached, no referrer onward, and the connection closed after it.
std::string format_loopback_response(std::string_view body);

}
