// SPDX-License-Identifier: MIT
#pragma once

// Signs the program in through the user's own browser: a loopback listener,
// the browser sent to the chat server with a hand-off, the code that the
// browser brings back, and the code exchanged for a session and a device
// token.

#include "core/client.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/error.hpp"
#include "session/sign_in/login_log.hpp"
#include "session/sign_in/pkce.hpp"
#include "session/token/device_token_store.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace quorvale::session {

inline constexpr std::string_view EXCHANGE_PATH = "/auth/desktop/exchange";

inline constexpr std::string_view SIGN_IN_ALREADY_OPEN = "Sign-in is already open in your browser.";
inline constexpr std::string_view SIGN_IN_TIMED_OUT = "Sign-in timed out. Click Sign in to try again.";
inline constexpr std::string_view SIGN_IN_REFUSED = "Sign-in expired or was refused. Start again from the app.";

// Sends one request to the chat server; `wants_body` judges the answer's head
// as soon as it arrives, and the body is read only when it says so.
using ServerSend = std::function<asio::awaitable<Result<net::JudgedResponse>>(net::HttpRequest const& request, net::HeadCheck wants_body)>;

// What one sign-in attempt reaches outside itself.
struct SignInServices {
    Client& client;                       // its sign-in permit and token lock
    // Its blocking pool takes the credential store and the opener; its delay
    // times the wait for the browser.
    net::Runtime& runtime;
    std::string server_origin;
    ServerSend send;                      // through client.http_client
    DeviceTokenStore tokens;
    // Opens a URL with the desktop's default handler; for https, the browser.
    std::function<Result<>(std::string const& url)> open_browser;
    std::function<void()> show_main_window;
    RandomSource random { system_random };
    LoginLog log { log_to_stderr };
};

// One attempt from start to end, the body of the `login` command. At most
// one runs at a time: a second one is refused at once with
// SIGN_IN_ALREADY_OPEN. A failed attempt is refused with the sentence the
// page shows; the permit and the listener are given back on every way out.
asio::awaitable<Result<>> desktop_sign_in(SignInServices services);

}
