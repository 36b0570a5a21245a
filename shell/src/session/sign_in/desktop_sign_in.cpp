// SPDX-License-Identifier: MIT
#include "session/sign_in/desktop_sign_in.hpp"

#include "core/command.hpp"
#include "core/server_call.hpp"
#include "core/sign_in_permit.hpp"
#include "net/reason_phrase.hpp"
#include "session/sign_in/callback_listener.hpp"
#include "session/sign_in/sign_in_handoff.hpp"
#include "session/token/device_token_answer.hpp"

#include <asio/this_coro.hpp>

#include <optional>

namespace quorvale::session {

namespace {

std::unexpected<Error> generic_failure()
{
    return refuse(GENERIC_FAILURE);
}

bool is_accepted(std::uint16_t status)
{
    return status >= 200 && status <= 299;
}

SecretString exchange_body(std::string_view code, std::string_view verifier)
{
    // Both are hexadecimal digits, so they need no JSON escaping; the members
    // are in sorted order.
    SecretString body;
    body.reserve(32 + code.size() + verifier.size());
    body.append("{\"code\":\"");
    body.append(code);
    body.append("\",\"verifier\":\"");
    body.append(verifier);
    body.append("\"}");
    return body;
}

}

namespace {

asio::awaitable<Result<>> sign_in_attempt(SignInServices services)
{
    // Taken without waiting, held to the very end: the permit is the last
    // value of the attempt to go, after the listener.
    auto const permit = SignInPermit::try_take(services.client.sign_in_permit);
    if (!permit)
        co_return refuse(std::string(SIGN_IN_ALREADY_OPEN));

    auto listener = CallbackListener::open(co_await asio::this_coro::executor);
    if (!listener)
        co_return generic_failure();
    auto const port = listener->local_port();
    if (!port)
        co_return generic_failure();
    services.log("listener on 127.0.0.1:" + std::to_string(*port));

    // Without randomness there is no secret to prove the return with, so the
    // attempt ends here, and the page hears why it did.
    auto const verifier = random_hex_token(services.random);
    if (!verifier)
        co_return generic_failure();
    auto const state = random_hex_token(services.random);
    if (!state)
        co_return generic_failure();

    SignInHandoff handoff { .challenge = s256_challenge(verifier->view()), .port = *port, .state = std::string(state->view()) };
    std::string url = handoff_url(services.server_origin, handoff);
    WipeOnExit wipe_url(url);
    WipeOnExit wipe_state(handoff.state);
    // The desktop's opener may wait for the main thread; keep that off the workers.
    auto open = [&] { return services.open_browser(url); };
    auto const opened = co_await services.runtime.run_blocking(open);
    if (!opened)
        co_return generic_failure();
    services.log("browser opened");

    auto code = co_await limit_callback_wait(*listener, *port, state->view(), services.runtime.delay(), services.log);
    if (!code)
        co_return refuse(std::string(code.error().kind == ErrorKind::Timeout ? SIGN_IN_TIMED_OUT : GENERIC_FAILURE));

    net::HttpRequest request {
        .method = "POST",
        .url = services.server_origin + std::string(EXCHANGE_PATH),
        .headers = {
            { "Origin", services.server_origin },
            { "Content-Type", "application/json" },
        },
        .body = exchange_body(code->view(), verifier->view()).release(),
        .timeout = SERVER_CALL_TIMEOUT,
    };
    WipeOnExit wipe_request(*request.body);
    // The answer is logged and judged on its head: a refusal needs no body,
    // and an accepted exchange has already spent the code and set the
    // session cookie, whatever then becomes of the body.
    // Named before the co_await, which g++ 12 would destroy twice as a
    // temporary, with the log that it holds.
    net::HeadCheck judge = [log = services.log](std::uint16_t status, auto const&) {
        log("exchange status " + net::status_text(status));
        return is_accepted(status);
    };
    auto answer = co_await services.send(request, std::move(judge));
    if (!answer)
        co_return generic_failure();
    WipeOnExit wipe_answer(answer->response.body);
    if (!is_accepted(answer->response.status))
        co_return refuse(std::string(SIGN_IN_REFUSED));
    // A new session: what the start-up resume found no longer holds.
    services.client.startup_resume.withdraw();

    // A body that broke off or ran out of time stores nothing.
    if (auto const token = answer->body_read ? device_token_in(answer->response.body) : std::nullopt) {
        // Beside a resume or a sign-out that is rewriting the stored token.
        auto const held = co_await services.client.device_token_lock.lock();
        auto store = [&] { services.tokens.store(token->view()); };
        co_await services.runtime.run_blocking(store);
    }
    services.show_main_window();
    co_return Result<> {};
}

}

asio::awaitable<Result<>> desktop_sign_in(SignInServices services)
{
    // Named values go on to the coroutine, never temporaries (see run_blocking).
    return sign_in_attempt(std::move(services));
}

}
