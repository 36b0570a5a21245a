// SPDX-License-Identifier: MIT
#include "session/token/resume_session.hpp"

#include "core/server_call.hpp"
#include "net/http_client.hpp"
#include "session/secret_buffer.hpp"
#include "session/token/device_token_answer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvale::session {

namespace {

// Exchanges the stored device token for a renewed session. refresh_session does the work in one
// locked sequence: read the token, post it, then store a replacement, delete the refused token or
// leave it alone. The status decides the outcome before the body is considered. resume_outcome
// passes that outcome on, and resume reduces it to a yes or no.
SecretString refresh_body(SecretString const& token)
{
    // The token passed the 64-hex test on read, so it needs no JSON escaping.
    constexpr std::string_view head = "{\"token\":\"";
    constexpr std::string_view tail = "\"}";
    SecretString body;
    // For a 64-digit token this is 10 + 64 + 2 = 76 characters, reserved at once.
    body.reserve(head.size() + token.size() + tail.size());
    body.append(head);
    body.append(token.view());
    body.append(tail);
    return body;
}

bool is_success(std::uint16_t status)
{
    return status >= 200 && status <= 299;
}

asio::awaitable<ResumeOutcome> refresh_session(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // Held until the coroutine ends, so the vault update below still belongs to the same turn as
    // the read.
    auto const held = co_await client.device_token_lock.lock();
    // The lambda is a named local, so it lives in the coroutine frame while the blocking pool runs
    // it.
    auto read = [&] { return tokens.read(); };
    auto const token = co_await runtime.run_blocking(read);
    if (!token)
        co_return ResumeOutcome::NoToken;

    net::HttpRequest http {
        .method = "POST",
        .url = server_origin + std::string(REFRESH_PATH),
        .headers = {
            { "Origin", server_origin },
            { "Content-Type", "application/json" },
        },
        .body = refresh_body(*token).release(),
        .timeout = SERVER_CALL_TIMEOUT,
    };
    // release() hands the token over as part of an ordinary request body, so that body needs its
    // own wipe.
    WipeOnExit wipe_request(*http.body);

    // Stays empty when the call ends before any response head arrives, which is how a failed
    // connection differs from an answer.
    std::optional<std::uint16_t> status;
    std::string answer;
    WipeOnExit wipe_answer(answer);
    net::StreamHandler handler {
        // Only a success has a body worth reading; any other answer ends the
        // transfer at its head.
        .on_head = [&](std::uint16_t code, std::vector<net::HttpHeader> const&) {
            status = code;
            return is_success(code);
        },
        .on_chunk = [&](std::string_view chunk) {
            answer.append(chunk);
            return true;
        },
    };
    auto const finished = co_await client.http_client.stream(http, std::move(handler));

    if (!status)
        co_return ResumeOutcome::Failed;
    // Tested before `finished`, because on_head stops the transfer for a 401 and its result says
    // nothing about the refusal.
    if (*status == 401) {
        auto remove = [&] { tokens.remove(); };
        co_await runtime.run_blocking(remove);
        co_return ResumeOutcome::Refused;
    }
    if (!is_success(*status))
        co_return ResumeOutcome::Failed;
    // A body that could not be read in full still renews the session.
    if (finished) {
        // Without a string `device` member the stored token stays as it is, and the session still
        // counts as resumed.
        if (auto const fresh = device_token_in(answer)) {
            auto store = [&] { tokens.store(fresh->view()); };
            co_await runtime.run_blocking(store);
        }
    }
    co_return ResumeOutcome::Resumed;
}

}

// Not a coroutine itself: it moves the token store and origin into refresh_session's frame. Client
// and runtime go by reference and must outlive the returned awaitable.
asio::awaitable<ResumeOutcome> resume_outcome(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // Named values go on to the coroutine, never temporaries (see run_blocking).
    return refresh_session(client, runtime, std::move(tokens), std::move(server_origin));
}

asio::awaitable<bool> resume(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // NoToken, Refused and Failed all become false here; callers that must tell them apart use
    // resume_outcome.
    co_return co_await resume_outcome(client, runtime, std::move(tokens), std::move(server_origin)) == ResumeOutcome::Resumed;
}

}
