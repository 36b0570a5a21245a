// SPDX-License-Identifier: MIT
#pragma once

#include "log_lines.hpp"
#include "loopback_client.hpp"
#include "manual_clock.hpp"

#include "net/runtime.hpp"
#include "session/sign_in/callback_listener.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

namespace quorvale::session {

using namespace std::chrono_literals;
using test::LoopbackClient;

inline std::string const STATE = "5f0c4d2ab7e1903c6a8f2d4e1b7c9a03e5d6f7a8b9c0d1e2f3a4b5c6d7e8f901";
inline std::string const CODE = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

inline std::string callback_line(std::string const& query)
{
    return "GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

inline std::string const VALID = callback_line("code=" + CODE + "&state=" + STATE);

inline std::string const REPLY = "HTTP/1.1 200 OK\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Cache-Control: no-store\r\n"
                                 "Referrer-Policy: no-referrer\r\n"
                                 "Connection: close\r\n"
                                 "Content-Length: 69\r\n"
                                 "\r\n"
                                 "Return to Quorvale Chat to finish signing in. You may close this tab.";

// One wait for the browser's callback on a real loopback listener, with
// time that passes only when the test moves the clock.
class CallbackListenerTest : public ::testing::Test {
protected:
    // Declared before the runtime: the coroutines that the runtime destroys
    // at the end still refer to the clock and the log.
    test::ManualClock m_clock;
    test::LogLines m_log;
    net::Runtime m_runtime { 2, 1 };
    std::optional<CallbackListener> m_listener;
    std::uint16_t m_port { 0 };
    std::future<CallbackOutcome> m_outcome;

    void start()
    {
        auto listener = CallbackListener::open(m_runtime.executor());
        ASSERT_TRUE(listener) << listener.error().message;
        auto const port = listener->local_port();
        ASSERT_TRUE(port);
        m_port = *port;
        m_listener.emplace(std::move(*listener));
        // The deadline of an earlier wait may still be on its way out.
        ASSERT_TRUE(m_clock.wait_for_sleeps(LOGIN_CALLBACK_TIMEOUT, 0));
        m_outcome = asio::co_spawn(m_runtime.executor(), limit_callback_wait(*m_listener, m_port, STATE, m_clock, m_log.sink()),
            asio::use_future);
        ASSERT_TRUE(m_clock.wait_for_sleeps(LOGIN_CALLBACK_TIMEOUT, 1)) << "the wait began";
    }

    CallbackOutcome outcome()
    {
        if (m_outcome.wait_for(10s) != std::future_status::ready)
            return fail(ErrorKind::Other, "the wait did not end");
        return m_outcome.get();
    }

    bool ended() { return m_outcome.wait_for(0s) == std::future_status::ready; }

    // Sends the valid callback and checks that it ends the wait with its code.
    void expect_accepted(std::string const& request = VALID, std::string const& code = CODE)
    {
        LoopbackClient browser(m_port);
        ASSERT_TRUE(browser.connected());
        browser.send(request);
        EXPECT_EQ(browser.read_to_close(), REPLY);
        auto const result = outcome();
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->view(), code);
    }
};

}
