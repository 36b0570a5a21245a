// SPDX-License-Identifier: MIT
#include "callback_listener_fixture.hpp"

#include "core/command.hpp"
#include "session/sign_in/loopback_reply.hpp"

#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvale::session {
namespace {

// Runs the callback wait over real loopback sockets and checks what the client receives, how the
// wait ends and what is logged. Each test calls start(), which opens a listener and begins one
// wait, and then connects clients to its port. A refused, silent or stalled client leaves that
// wait running; a valid callback or the login limit ends it. Tests that move the clock first wait
// for the matching sleep to be registered.
TEST_F(CallbackListenerTest, AnswersTheValidCallbackWithTheFixedReply)
{
    // Ties the literal that the tests compare with to the text the formatter really builds.
    EXPECT_EQ(format_loopback_response(CALLBACK_REPLY_BODY), REPLY);
    // The head with its blank line takes 154 bytes and the body 69, together 223.
    EXPECT_EQ(REPLY.size(), 223u);

    start();
    LoopbackClient browser(m_port);
    // The log names the peer by this port, so it is read while the connection is still open.
    auto const from = browser.local_port();
    browser.send(VALID);
    EXPECT_EQ(browser.read_to_close(), REPLY);
    auto const result = outcome();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->view(), CODE);
    EXPECT_EQ(m_log.lines(), (std::vector<std::string> { "connection from 127.0.0.1:" + std::to_string(from), "callback accepted" }));
}

// %61 is "a" and %6F is "o", so the names decode to state and code. The code comes back in upper
// case, not folded.
TEST_F(CallbackListenerTest, DecodesTheQueryAndKeepsTheCodeAsSent)
{
    std::string const upper = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";
    start();
    expect_accepted(callback_line("st%61te=" + STATE + "&c%6Fde=" + upper), upper);
}

TEST_F(CallbackListenerTest, RefusedRequestsGetNoByteAndTheWaitGoesOn)
{
    // logs_missing_code is true where the state matched but no code of 64 hex digits was found;
    // those cases write one extra log line.
    struct Case {
        char const* what;
        std::string request;
        bool logs_missing_code;
    };
    std::string huge = "GET /callback?state=" + STATE + "&pad=" + std::string(70'000, 'x') + "&code=" + CODE + " HTTP/1.1\r\n\r\n";
    Case const cases[] = {
        { "wrong method", "POST /callback?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", false },
        { "wrong path", "GET /login?code=" + CODE + "&state=" + STATE + " HTTP/1.1\r\n\r\n", false },
        { "no query", "GET /callback HTTP/1.1\r\n\r\n", false },
        { "wrong state", callback_line("code=" + CODE + "&state=" + std::string(64, '0')), false },
        { "missing state", callback_line("code=" + CODE), false },
        { "state only after #", "GET /callback?code=" + CODE + "#state=" + STATE + " HTTP/1.1\r\n\r\n", false },
        { "code of 63 digits", callback_line("code=" + CODE.substr(1) + "&state=" + STATE), true },
        { "code of 65 digits", callback_line("code=" + CODE + "f&state=" + STATE), true },
        { "code with a non-hex digit", callback_line("code=" + CODE.substr(1) + "x&state=" + STATE), true },
        { "junk bytes", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\x00\xff", 13), false },
        // Only its first 4096 bytes are read: the state is there, the code is not.
        { "a 70 kB request", huge, true },
    };
    // All cases share one fixture, and its log keeps growing, so each case looks only at the lines
    // added after lines_before.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const lines_before = m_log.lines().size();
        start();
        {
            LoopbackClient intruder(m_port);
            ASSERT_TRUE(intruder.connected());
            intruder.send(c.request);
            // An empty read means the connection was closed without even an error status.
            EXPECT_EQ(intruder.read_to_close(), "");
        }
        // This only shows that the wait has not ended yet; the accepted callback that follows
        // proves the same wait still works.
        EXPECT_FALSE(ended());
        expect_accepted();

        auto const lines = m_log.lines();
        std::vector<std::string> const attempt(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
        std::vector<std::string> expected_tail;
        if (c.logs_missing_code)
            expected_tail.push_back("callback missing valid code: GET /callback");
        // Two connection lines and the accepted line make 3; a missing code adds a fourth.
        ASSERT_EQ(attempt.size(), 3 + expected_tail.size());
        EXPECT_TRUE(attempt[0].starts_with("connection from 127.0.0.1:"));
        // Dropping the first line and the last two leaves just what the refusal itself logged:
        // nothing, or the one line about the code.
        EXPECT_EQ(std::vector(attempt.begin() + 1, attempt.end() - 2), expected_tail);
        EXPECT_TRUE(attempt[attempt.size() - 2].starts_with("connection from 127.0.0.1:"));
        EXPECT_EQ(attempt.back(), "callback accepted");
    }
    EXPECT_TRUE(m_log.none_holds(STATE));
    // The middle 62 digits are also part of the shortened and altered codes, so a leak of any of
    // those would be found too.
    EXPECT_TRUE(m_log.none_holds(CODE.substr(1, 62)));
}

TEST_F(CallbackListenerTest, ClientThatSendsNothingIsClosedAtItsReadLimit)
{
    start();
    LoopbackClient silent(m_port);
    // The read limit must be registered before the clock moves, or the advance would come too
    // early to end it.
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, 1));
    EXPECT_TRUE(silent.still_open());
    m_clock.advance(CALLBACK_READ_TIMEOUT);
    EXPECT_EQ(silent.read_to_close(), "");
    EXPECT_FALSE(ended());
    expect_accepted();
}

TEST_F(CallbackListenerTest, StalledClientsDoNotHoldUpTheCallback)
{
    start();
    std::vector<std::unique_ptr<LoopbackClient>> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.push_back(std::make_unique<LoopbackClient>(m_port));
    // One pending read limit for each client shows that all eight were accepted and are being read
    // at the same time.
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, stalled.size()));

    // The browser's request arrives in two packets; the first one ends right
    // after the state and already carries all that is judged.
    LoopbackClient browser(m_port);
    browser.send("GET /callback?code=" + CODE + "&state=" + STATE);
    EXPECT_EQ(browser.read_to_close(), REPLY);
    browser.send(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto const result = outcome();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->view(), CODE);

    // No time passed, so the stalled ones were never given up on; they are
    // closed, unanswered, because the wait is over.
    for (auto& client : stalled)
        EXPECT_EQ(client->read_to_close(), "");
}

TEST_F(CallbackListenerTest, PassesEveryAddressOfTheLoopbackRange)
{
    start();
    LoopbackClient browser(m_port, "127.0.0.2");
    ASSERT_TRUE(browser.connected());
    auto const from = browser.local_port();
    browser.send(VALID);
    EXPECT_EQ(browser.read_to_close(), REPLY);
    ASSERT_TRUE(outcome());
    EXPECT_EQ(m_log.lines().front(), "connection from 127.0.0.2:" + std::to_string(from));
}

TEST_F(CallbackListenerTest, LimitEndsTheWaitAndDropsTheConnectionInHand)
{
    start();
    LoopbackClient slow(m_port);
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, 1));
    // Stops 1 ms short of the limit, so the next step of 1 ms shows the exact moment at which the
    // wait ends.
    m_clock.advance(LOGIN_CALLBACK_TIMEOUT - 1ms);
    EXPECT_FALSE(ended());
    m_clock.advance(1ms);
    auto const result = outcome();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Timeout) << result.error().message;
    EXPECT_EQ(slow.read_to_close(), "");
    // Only the connection was logged; running out of time adds no line.
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_TRUE(m_log.lines()[0].starts_with("connection from "));
}

TEST_F(CallbackListenerTest, SocketsAreLoopbackOnlyAndNotInherited)
{
    start();
    auto const local = m_listener->acceptor().local_endpoint();
    EXPECT_EQ(local.address().to_string(), "127.0.0.1");
    EXPECT_GE(m_port, 1024);

    // With a connection in hand, every socket of this process (the
    // listener's, the accepted one, the test's own client) is closed on exec.
    LoopbackClient silent(m_port);
    // A registered read limit means the connection has been accepted, so its socket exists before
    // the descriptors are listed.
    ASSERT_TRUE(m_clock.wait_for_sleeps(CALLBACK_READ_TIMEOUT, 1));
    int sockets = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto const target = std::filesystem::read_symlink(entry.path(), error).string();
        // On Linux the link of a socket descriptor starts with "socket:". Files, directories and
        // entries that can no longer be read are passed over.
        if (error || !target.starts_with("socket:"))
            continue;
        int const fd = std::stoi(entry.path().filename().string());
        ++sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
    }
    // Without this lower bound the loop could find no socket at all and still pass.
    EXPECT_GE(sockets, 3);
    m_clock.advance(LOGIN_CALLBACK_TIMEOUT);
    EXPECT_FALSE(outcome());
}

}
}
