// SPDX-License-Identifier: MIT
// The sign-in's loopback listener under hostile clients: more silent
// connections than it serves at once, clients that trickle a byte and
// stall, huge requests, garbage, connections that close or reset early.
// The browser's valid callback, queued behind all of them, is still
// answered and ends the wait long before its limit, and no other client
// gets a byte.
#include "callback_listener_fixture.hpp"

#include <algorithm>

#include <memory>
#include <thread>
#include <vector>

namespace quorvale::session {
namespace {

class CallbackFlood : public CallbackListenerTest {
protected:
    std::unique_ptr<LoopbackClient> connect()
    {
        auto client = std::make_unique<LoopbackClient>(m_port);
        EXPECT_TRUE(client->connected());
        ++m_connections;
        return client;
    }

    int m_connections { 0 };
};

TEST_F(CallbackFlood, TheValidCallbackGetsThroughInTime)
{
    start();
    std::vector<std::unique_ptr<LoopbackClient>> hostile;
    // Twice as many silent clients as are served at once: the browser's
    // turn comes only as their reads run out of time.
    for (std::size_t i = 0; i < 2 * MAX_CALLBACK_CONNECTIONS; ++i)
        hostile.push_back(connect());
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, MAX_CALLBACK_CONNECTIONS)) << "the listener serves its most at once";
    // Slow clients (a first byte, then nothing more), garbage and requests
    // that are refused.
    std::string const starts[] = {
        "G",
        "GET /callback?st",
        "GET /callback?code=",
        std::string("\0\0\0\0", 4),
        "\r\n\r\n",
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
        std::string(5000, 'A'),
        "GET /callback?code=" + CODE + "&state=" + std::string(64, 'f') + " HTTP/1.1\r\n\r\n",
        "GET /callback?code=" + CODE + "&state=" + STATE.substr(0, 40),
    };
    for (auto const& start : starts) {
        hostile.push_back(connect());
        hostile.back()->send(start);
    }
    // Early ends: closed at once, half a callback then closed or reset.
    for (int i = 0; i < 4; ++i)
        connect();
    for (int i = 0; i < 2; ++i)
        connect()->send(VALID.substr(0, 40));
    for (int i = 0; i < 2; ++i) {
        auto reset = connect();
        reset->send(VALID.substr(0, 40));
        reset->reset_on_close();
    }
    // Huge requests, sent from threads of their own: the listener reads
    // 4096 bytes of each and drops the rest.
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        hostile.push_back(connect());
        senders.emplace_back([client = hostile.back().get()] { client->send(std::string(512 * 1024, 'x')); });
    }

    LoopbackClient browser(m_port);
    ASSERT_TRUE(browser.connected());
    browser.send(VALID);
    browser.finish_sending();

    // The first round of silent clients runs out of time, the second takes
    // their places; once that one runs out too, the rest are read, and the
    // browser's turn comes 4 s into a 300 s wait.
    m_clock.advance(CALLBACK_READ_TIMEOUT);
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, MAX_CALLBACK_CONNECTIONS));
    EXPECT_FALSE(ended());
    m_clock.advance(CALLBACK_READ_TIMEOUT);
    auto const result = outcome();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->view(), CODE);
    EXPECT_EQ(browser.read_to_close(), REPLY);

    // Whatever is still queued goes with the listener.
    m_listener.reset();
    for (auto& thread : senders)
        thread.join();
    for (auto& client : hostile)
        EXPECT_EQ(client->read_to_close(), "");
    // Each connection was logged once, and only the browser's was taken.
    auto const lines = m_log.lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& line) { return line.starts_with("connection from 127.0.0.1:"); }), m_connections + 1);
    EXPECT_EQ(std::ranges::count(lines, std::string("callback accepted")), 1);
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& line) { return line.starts_with("callback missing valid code"); }), 0);
}

}
}
