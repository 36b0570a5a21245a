// SPDX-License-Identifier: MIT
#pragma once

#include "chat_server_fixture.hpp"
#include "run_coroutine.hpp"
#include "test_client.hpp"

#include "core/client.hpp"
#include "platform/fake/fake_vault.hpp"
#include "session/proxy/request_proxy.hpp"
#include "session/token/device_token_store.hpp"
#include "session/token/resume_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quorvale::test {

// The session against the fake chat server: each test gets its own HTTP
// client (an empty cookie jar) and vault.
class ServerTest : public ChatServerTest {
protected:
    void store_token(std::string const& token) { m_tokens.store(token); }

    static net::Runtime& runtime() { return process_runtime(); }

    template<typename T>
    static T run(asio::awaitable<T> task)
    {
        return run_coroutine(runtime().executor(), std::move(task));
    }

    bool resume_session() { return run(session::resume(m_client, runtime(), m_tokens, server().origin())); }
    CommandOutcome send_request(session::ApiRequest request, std::chrono::milliseconds time_limit = SERVER_CALL_TIMEOUT)
    {
        return run(session::request(m_client, runtime(), m_tokens, server().origin(), std::move(request), time_limit));
    }

    std::optional<std::string> stored_token() const
    {
        auto token = m_tokens.read();
        return token ? std::optional<std::string>(token->view()) : std::nullopt;
    }

    // The stored text, whether or not it is a valid token.
    std::optional<std::string> stored_text() const { return m_vault.stored(session::device_token_account()); }

    platform::fake::FakeVault m_vault;
    session::DeviceTokenStore m_tokens { m_vault };
    Client m_client { server().make_client() };
};

// A recorded header of a request, by its lower-case name.
inline std::optional<std::string> header_of(nlohmann::json const& request, std::string const& name)
{
    auto const& headers = request.at("headers");
    if (!headers.contains(name))
        return std::nullopt;
    return headers.at(name).get<std::string>();
}

}
