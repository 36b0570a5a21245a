// SPDX-License-Identifier: MIT
#include "core/sign_in_permit.hpp"
#include "eventually.hpp"
#include "fake_browser.hpp"
#include "log_lines.hpp"
#include "manual_clock.hpp"
#include "../server_fixture.hpp"

#include "core/command.hpp"
#include "net/runtime.hpp"
#include "session/sign_in/callback_listener.hpp"
#include "session/sign_in/desktop_sign_in.hpp"
#include "core/sign_in_permit.hpp"
#include "session/sign_in/pkce.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace quorvale::session {
namespace {

using namespace std::chrono_literals;
using test::FakeBrowser;
using test::header_of;
using SignInResult = Result<>;

// Drives desktop_sign_in from end to end, with a fake browser on one side and the fake chat server
// on the other. An attempt takes the permit, opens a loopback listener, draws a verifier and a
// state, sends the browser off with challenge, port and state, waits for the callback and
// exchanges code and verifier for a device token. The tests read this path back from the log, the
// server's recorded requests, the vault and the count of shown windows. Attempts run on the
// runtime's workers, so a test waits for the future or a registered sleep before it checks
// anything.
std::string const REPLY_BODY = "Return to Quorvale Chat to finish signing in. You may close this tab.";

// Members are destroyed in reverse order: first the client, then the runtime it runs on, and only
// then the browser, log and clock that a coroutine of the runtime may still refer to. Keep new
// members that an attempt uses above m_runtime.
class DesktopSignInTest : public test::ServerTest {
protected:
    // Shared because the runtime takes the clock as its delay too; advancing it therefore moves
    // the time that the sign-in waits on.
    std::shared_ptr<test::ManualClock> m_clock_owner { std::make_shared<test::ManualClock>() };
    test::ManualClock& m_clock { *m_clock_owner };
    test::LogLines m_log;
    FakeBrowser m_browser { server() };
    // Atomic because the attempt counts up on a worker while the test's own thread reads.
    std::atomic<int> m_windows_shown { 0 };
    // A test that needs another source replaces this before it calls services(), which passes on
    // whatever is set then.
    RandomSource m_random { system_random };
    // Its delay is the clock above.
    net::Runtime m_runtime { 2, 1, m_clock_owner };
    // The sign-in's client, on the runtime above: its tasks await the
    // client's transfers, whose completions then never come from the
    // workers of another runtime while this one goes.
    Client m_signing { server().make_client(m_runtime.executor()) };

    SignInServices services(FakeBrowser& browser) { return services(browser, m_runtime, m_signing); }

    // Client and runtime are parameters so that a test can run an attempt on a runtime of its own.
    // The send function holds the client by reference, so the client must outlive the attempt.
    SignInServices services(FakeBrowser& browser, net::Runtime& runtime, Client& client)
    {
        return {
            .client = client,
            .runtime = runtime,
            .server_origin = server().origin(),
            .send = [&client](net::HttpRequest const& request, net::HeadCheck wants_body) { return client.http_client.fetch_judged(request, std::move(wants_body)); },
            .tokens = m_tokens,
            .open_browser = browser.opener(),
            .show_main_window = [this] { ++m_windows_shown; },
            .random = m_random,
            .log = m_log.sink(),
        };
    }

    // Returns at once with the attempt under way, for tests that must act while it waits. The
    // result, or an exception, arrives through the future.
    std::future<SignInResult> start(FakeBrowser& browser)
    {
        return asio::co_spawn(m_runtime.executor(), desktop_sign_in(services(browser)), asio::use_future);
    }

    SignInResult sign_in(FakeBrowser& browser)
    {
        // The 20 s are real time, not the manual clock's. An attempt that hangs becomes an
        // ordinary error here, so the test fails with a message and does not block.
        auto attempt = start(browser);
        if (attempt.wait_for(20s) != std::future_status::ready)
            return fail(ErrorKind::Other, "the sign-in did not end");
        browser.finish();
        return attempt.get();
    }

    SignInResult sign_in() { return sign_in(m_browser); }

    // For attempts begun with start(). It takes the result out of the future, so it can be called
    // once for each attempt.
    static SignInResult ended(std::future<SignInResult>& attempt)
    {
        if (attempt.wait_for(10s) != std::future_status::ready)
            return fail(ErrorKind::Other, "the sign-in did not end");
        return attempt.get();
    }

    // The port of the attempt's listener, from its log line.
    std::uint16_t logged_port() const
    {
        auto const lines = m_log.lines();
        std::string_view const prefix = "listener on 127.0.0.1:";
        for (auto const& line : lines) {
            // The first matching line wins: after several attempts in one test this is still the
            // port of the earliest.
            if (line.starts_with(prefix))
                return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
        }
        return 0;
    }

    bool listener_closed() const
    {
        auto const port = logged_port();
        // Port 0 means that no listener was ever logged; that counts as not closed, so the check
        // cannot pass for an attempt that never opened one. The probe is a real connection, and a
        // listener that is still open will log it.
        return port != 0 && !test::LoopbackClient(port).connected();
    }

    bool permit_free()
    {
        // The permit taken here is a temporary that goes at the end of the statement, so the check
        // itself leaves the permit free for the next attempt.
        return SignInPermit::try_take(m_signing.sign_in_permit).has_value();
    }

    std::size_t exchanges() { return server().requests("path=/auth/desktop/exchange").size(); }
};

// The full path once, checking that the values seen by the browser, the server, the vault and the
// log belong to the same attempt.
TEST_F(DesktopSignInTest, SignsInThroughTheBrowser)
{
    auto const result = sign_in();
    ASSERT_TRUE(result) << result.error().message;

    // The hand-off: the three members in order, a fresh challenge and state.
    auto const handoff = m_browser.handoff();
    ASSERT_TRUE(handoff.is_object());
    std::vector<std::string> keys;
    for (auto const& [key, value] : handoff.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "challenge", "port", "state" }));
    EXPECT_TRUE(handoff.at("port").is_number_integer());
    EXPECT_EQ(handoff.at("port"), logged_port());
    auto const state = handoff.at("state").get<std::string>();
    auto const challenge = handoff.at("challenge").get<std::string>();
    EXPECT_EQ(state.size(), 64u);
    // A SHA-256 digest has 256 bits; at 6 bits a character, base64url without padding needs 43
    // characters.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(m_browser.reply(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                                 "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 69\r\n\r\n"
        + REPLY_BODY);

    // The exchange proves the verifier behind the challenge.
    auto const sent = server().requests("path=/auth/desktop/exchange");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("method"), "POST");
    EXPECT_EQ(header_of(sent[0], "origin"), server().origin());
    EXPECT_EQ(header_of(sent[0], "content-type"), "application/json");
    auto const body = sent[0].at("body").get<std::string>();
    auto const code = m_browser.code();
    std::string_view const head = "{\"code\":\"";
    ASSERT_TRUE(body.starts_with(std::string(head) + code + "\",\"verifier\":\"")) << body;
    // The head has 9 characters, the code 64 and the text between code and verifier 14, so the
    // verifier starts at 87 and runs for 64.
    auto const verifier = body.substr(head.size() + 64 + 14, 64);
    // Building the whole body again from its parts shows that nothing else is in it and that the
    // member order and spacing are fixed.
    EXPECT_EQ(body, "{\"code\":\"" + code + "\",\"verifier\":\"" + verifier + "\"}");
    // Hashing the verifier that reached the server must give the challenge the browser carried
    // earlier, which ties the two halves of the attempt together.
    EXPECT_EQ(s256_challenge(verifier), challenge);
    // The state travels through the browser. Were it equal to the verifier, the browser's side
    // would already know what the exchange has to prove.
    EXPECT_NE(verifier, state);

    // The token is kept and the session cookie travels with the next call.
    auto const token = stored_token();
    ASSERT_TRUE(token);
    auto const devices = server().control("GET", "/devices").at("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("token"), *token);
    net::HttpRequest const me_request { .method = "GET", .url = server().origin() + "/api/me", .headers = {}, .body = {}, .timeout = 10s };
    // Fetched with m_signing, the client that made the exchange: the cookie is in its jar and not
    // in that of the fixture's other client.
    auto const me = test::run_coroutine(m_runtime.executor(), m_signing.http_client.fetch(me_request));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(m_windows_shown, 1);

    auto const lines = m_log.lines();
    // One line for each stage, in order; other tests count on these five when they expect fewer
    // lines after an early failure.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "listener on 127.0.0.1:" + std::to_string(logged_port()));
    EXPECT_EQ(lines[1], "browser opened");
    EXPECT_TRUE(lines[2].starts_with("connection from 127.0.0.1:"));
    EXPECT_EQ(lines[3], "callback accepted");
    EXPECT_EQ(lines[4], "exchange status 200 OK");
    // The opened URL is on the list as well, since it carries the hand-off.
    for (auto const& secret : { verifier, state, challenge, code, *token, m_browser.urls().at(0) })
        EXPECT_TRUE(m_log.none_holds(secret)) << "a secret of the attempt is in the log";

    EXPECT_TRUE(listener_closed());
    EXPECT_TRUE(permit_free());
}

// The start-up resume found no session; a sign-in then makes one, and the
// page's first resume must see that, not the early answer.
TEST_F(DesktopSignInTest, ASignInWithdrawsTheStartUpResumesAnswer)
{
    m_signing.startup_resume.expect();
    // Puts the early answer "no session" in place before the sign-in begins.
    m_signing.startup_resume.give(false);
    auto const result = sign_in();
    ASSERT_TRUE(result) << result.error().message;
    // An empty optional means there is no early answer any more; a false here would be the
    // outdated one.
    EXPECT_EQ(test::run_coroutine(m_runtime.executor(), m_signing.startup_resume.take()), std::nullopt);
}

// The running attempt must keep its permit, listener and log untouched while the second is turned
// away.
TEST_F(DesktopSignInTest, SecondLoginWhileOneRunsIsRefusedAtOnce)
{
    FakeBrowser idle(server(), FakeBrowser::Behaviour::Ignore);
    auto first = start(idle);
    // Once the callback limit is registered the first attempt is well inside its wait and holds
    // the permit, so the second cannot overtake it.
    ASSERT_TRUE(m_clock.wait_for_sleeps(LOGIN_CALLBACK_TIMEOUT, 1));
    auto const lines = m_log.lines();

    FakeBrowser other(server());
    auto const second = sign_in(other);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Sign-in is already open in your browser.");
    // The refusal comes before the browser is involved.
    EXPECT_TRUE(other.urls().empty());
    // Compared before the probe of the listener below, because that probe connects to the running
    // attempt and would add a line of its own.
    EXPECT_EQ(m_log.lines(), lines) << "the refused attempt writes nothing";
    EXPECT_FALSE(listener_closed()) << "the running attempt is untouched";

    // Ends the first attempt by its time limit, which gives the permit back.
    m_clock.advance(LOGIN_CALLBACK_TIMEOUT);
    ASSERT_FALSE(ended(first));

    // Once the first has ended, the next starts afresh.
    auto const again = sign_in();
    ASSERT_TRUE(again) << again.error().message;
    // State and challenge are drawn anew for each attempt, so nothing of the one that timed out
    // can be used again.
    EXPECT_NE(m_browser.handoff().at("state"), idle.handoff().at("state"));
    EXPECT_NE(m_browser.handoff().at("challenge"), idle.handoff().at("challenge"));
}

TEST_F(DesktopSignInTest, NoCallbackWithinTheLimitTimesOut)
{
    FakeBrowser idle(server(), FakeBrowser::Behaviour::Ignore);
    auto attempt = start(idle);
    ASSERT_TRUE(m_clock.wait_for_sleeps(LOGIN_CALLBACK_TIMEOUT, 1));
    // At 1 ms before the limit the attempt must still be waiting; the next millisecond ends it.
    m_clock.advance(LOGIN_CALLBACK_TIMEOUT - 1ms);
    EXPECT_EQ(attempt.wait_for(0s), std::future_status::timeout);
    m_clock.advance(1ms);
    auto const result = ended(attempt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Sign-in timed out. Click Sign in to try again.");
    EXPECT_EQ(exchanges(), 0u);
    // The listener line and the browser line; neither a connection nor an exchange followed.
    EXPECT_EQ(m_log.lines().size(), 2u);
    EXPECT_TRUE(listener_closed());
    EXPECT_TRUE(permit_free());
    EXPECT_EQ(m_windows_shown, 0);
}

TEST_F(DesktopSignInTest, WaitingForTheBrowserHoldsNoThread)
{
    // One worker only: while the attempt waits, it must still be free.
    net::Runtime single { 1, 1, m_clock_owner };
    // The client has to run on the same single worker, or the attempt's transfers would use the
    // threads of the other runtime.
    Client on_single { server().make_client(single.executor()) };
    FakeBrowser idle(server(), FakeBrowser::Behaviour::Ignore);
    auto attempt = asio::co_spawn(single.executor(), desktop_sign_in(services(idle, single, on_single)), asio::use_future);
    ASSERT_TRUE(m_clock.wait_for_sleeps(LOGIN_CALLBACK_TIMEOUT, 1));
    // A small unrelated task for the same worker. If the waiting attempt blocked the thread, this
    // could not finish within the 10 s.
    auto other = asio::co_spawn(single.executor(), []() -> asio::awaitable<int> { co_return 7; }, asio::use_future);
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), 7);
    EXPECT_EQ(attempt.wait_for(0s), std::future_status::timeout);
    // The attempt refers to the local runtime, client and browser, so it is brought to its end
    // before they are destroyed.
    m_clock.advance(LOGIN_CALLBACK_TIMEOUT);
    auto const result = ended(attempt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Sign-in timed out. Click Sign in to try again.");
}

TEST_F(DesktopSignInTest, RefusedExchangeStoresNothing)
{
    struct Case {
        int status;
        char const* line;
    };
    for (auto const& c : { Case { 302, "exchange status 302 Found" }, Case { 400, "exchange status 400 Bad Request" },
             Case { 401, "exchange status 401 Unauthorized" }, Case { 500, "exchange status 500 Internal Server Error" } }) {
        SCOPED_TRACE(c.status);
        // Set-up runs again for each case of the loop, but the log and the window count are
        // members that carry over, so line counts are taken relative to lines_before.
        SetUp();
        store_token(std::string(64, 'e'));
        // The refused reply still offers a well-formed token of 64 "f". The status alone must keep
        // it from replacing the stored "e" token.
        server().add_rule({ { "path", "/auth/desktop/exchange" }, { "status", c.status }, { "json", { { "device", std::string(64, 'f') } } } });
        FakeBrowser browser(server());
        auto const lines_before = m_log.lines().size();
        auto const result = sign_in(browser);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Sign-in expired or was refused. Start again from the app.");
        EXPECT_EQ(m_log.lines().back(), c.line);
        // Listener, browser, connection, accepted callback and exchange status: the attempt got
        // all the way to the server's answer.
        EXPECT_EQ(m_log.lines().size(), lines_before + 5);
        EXPECT_EQ(stored_token(), std::string(64, 'e')) << "the earlier token stays";
        EXPECT_EQ(m_windows_shown, 0);
        EXPECT_TRUE(permit_free());
        // Taken from this case's own hand-off, because logged_port() would give the port of the
        // first case.
        auto const port = browser.handoff().at("port").get<std::uint16_t>();
        EXPECT_FALSE(test::LoopbackClient(port).connected()) << "the listener is closed";
    }
}

// Once the server has answered with a 2xx status the sign-in succeeds, whatever the body holds;
// the body decides only whether a new token is stored.
TEST_F(DesktopSignInTest, AcceptedExchangeWithoutUsableTokenStillSignsIn)
{
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> stored;
        char const* line;
    };
    std::string const earlier(64, 'e');
    // Text that is not JSON, an array, an object without the member, a number and a null all leave
    // the earlier token in place. Any string is stored, even the three characters of "abc". The
    // statuses 201 and 299 show that success is not limited to 200.
    Case const cases[] = {
        { 200, "not json", earlier, "exchange status 200 OK" },
        { 200, "[\"" + std::string(64, 'a') + "\"]", earlier, "exchange status 200 OK" },
        { 200, "{}", earlier, "exchange status 200 OK" },
        { 201, "{\"device\":12}", earlier, "exchange status 201 Created" },
        { 200, "{\"device\":null}", earlier, "exchange status 200 OK" },
        // Kept as received, even when a later read will not accept it.
        { 299, "{\"device\":\"abc\"}", "abc", "exchange status 299 <unknown status code>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        SetUp();
        store_token(earlier);
        server().add_rule({ { "path", "/auth/desktop/exchange" }, { "status", c.status }, { "body", c.body } });
        FakeBrowser browser(server());
        // The count runs on over the cases, so each one checks for exactly one more window.
        int const shown = m_windows_shown;
        auto const result = sign_in(browser);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(m_log.lines().back(), c.line);
        // Compares the raw text in the vault, since reading it as a token could reject "abc" and
        // hide that it was stored.
        EXPECT_EQ(stored_text(), c.stored);
        EXPECT_EQ(m_windows_shown, shown + 1);
    }
}

// The head check passed to send sees the status before any body is read, so a refusal can be
// reported from the head alone.
TEST_F(DesktopSignInTest, RefusedExchangeFailsOnItsHeadWhateverItsBodyDoes)
{
    struct Case {
        int status;
        char const* action;
        char const* line;
    };
    // A stalled body would hold the attempt until the call's time limit and
    // then end it with the generic text; a broken one would fail the call.
    for (auto const& c : { Case { 400, "stall", "exchange status 400 Bad Request" }, Case { 401, "cut", "exchange status 401 Unauthorized" },
             Case { 503, "stall", "exchange status 503 Service Unavailable" } }) {
        SCOPED_TRACE(c.line);
        SetUp();
        store_token(std::string(64, 'e'));
        // The rule sets both the status and the way the body fails: "stall" holds it back, "cut"
        // breaks it off.
        server().add_rule({ { "path", "/auth/desktop/exchange" }, { "action", c.action }, { "status", c.status },
            { "json", { { "device", std::string(64, 'f') } } } });
        FakeBrowser browser(server());
        auto const lines_before = m_log.lines().size();
        auto const result = sign_in(browser);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Sign-in expired or was refused. Start again from the app.");
        // The fifth line is the exchange status, so it was logged although no complete body ever
        // arrived.
        EXPECT_EQ(m_log.lines().size(), lines_before + 5);
        EXPECT_EQ(m_log.lines().back(), c.line);
        EXPECT_EQ(stored_token(), std::string(64, 'e'));
        EXPECT_EQ(m_windows_shown, 0);
        EXPECT_TRUE(permit_free());
    }
}

// The opposite of a refusal: with a 2xx head the body is waited for, but losing it costs only the
// stored token and not the sign-in.
TEST_F(DesktopSignInTest, AcceptedExchangeWhoseBodyBreaksSignsInWithNothingStored)
{
    // The server takes the exchange as usual (the code is spent, a device
    // token issued, the session cookie set in the head), but the body with
    // the token never arrives whole.
    for (auto const* action : { "cut", "stall" }) {
        SCOPED_TRACE(action);
        SetUp();
        std::string const earlier(64, 'e');
        store_token(earlier);
        server().add_rule({ { "path", "/auth/desktop/exchange" }, { "action", action }, { "real", true } });
        FakeBrowser browser(server());
        int const shown = m_windows_shown;
        auto const lines_before = m_log.lines().size();
        // Begun with start() and not sign_in(), because the stalled case needs the test to step in
        // while the attempt is still running.
        auto attempt = start(browser);
        // The status line comes with the head, before the body has ended.
        ASSERT_TRUE(test::eventually([&] { return m_log.lines().size() == lines_before + 5; }));
        EXPECT_EQ(m_log.lines().back(), "exchange status 200 OK");
        // With the body held back the attempt must neither finish nor show the window, although
        // the status is logged. The release then lets it go on; the cut case ends without help.
        if (std::string_view(action) == "stall") {
            EXPECT_EQ(attempt.wait_for(0s), std::future_status::timeout);
            EXPECT_EQ(m_windows_shown, shown);
            server().control("POST", "/release");
        }
        auto const result = ended(attempt);
        browser.finish();
        ASSERT_TRUE(result) << result.error().message;

        // The vault still holds the token from before the sign-in, not an empty or partial one.
        EXPECT_EQ(stored_text(), earlier) << "nothing is stored";
        EXPECT_EQ(m_windows_shown, shown + 1);
        EXPECT_EQ(server().control("GET", "/devices").at("devices").size(), 1u) << "the server issued a token";
        net::HttpRequest const me_request { .method = "GET", .url = server().origin() + "/api/me", .headers = {}, .body = {}, .timeout = 10s };
        // Success here rests on the cookie alone, as no new device token was stored.
        auto const me = test::run_coroutine(m_runtime.executor(), m_signing.http_client.fetch(me_request));
        ASSERT_TRUE(me);
        EXPECT_EQ(me->status, 200) << "the session cookie of the head is kept";
        EXPECT_TRUE(listener_closed());
        EXPECT_TRUE(permit_free());
    }
}

TEST_F(DesktopSignInTest, FailedExchangeCallGivesTheGenericText)
{
    // The connection is reset before any status arrives, so this counts as a failed call and not
    // as a refusal, and the user sees a different text.
    server().add_rule({ { "path", "/auth/desktop/exchange" }, { "action", "reset" } });
    auto const result = sign_in();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, GENERIC_FAILURE);
    // Listener, browser, connection and accepted callback were logged; the attempt broke off at
    // the exchange.
    EXPECT_EQ(m_log.lines().size(), 4u) << "no status line";
    EXPECT_FALSE(stored_token());
    EXPECT_TRUE(listener_closed());
    EXPECT_TRUE(permit_free());
}

TEST_F(DesktopSignInTest, FailedBrowserLaunchGivesTheGenericText)
{
    FakeBrowser none(server(), FakeBrowser::Behaviour::Fail);
    auto const result = sign_in(none);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, GENERIC_FAILURE);
    // The opener was called with a URL and failed, so the attempt did get as far as the launch and
    // did not try again.
    EXPECT_EQ(none.urls().size(), 1u);
    // "browser opened" is written only after a successful launch, which leaves the listener line
    // alone.
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_TRUE(m_log.lines()[0].starts_with("listener on 127.0.0.1:"));
    EXPECT_TRUE(listener_closed());
    EXPECT_TRUE(permit_free());
    // The failed launch ends the attempt at once; the user does not sit through the callback limit
    // for a browser that never opened.
    EXPECT_EQ(m_clock.pending(LOGIN_CALLBACK_TIMEOUT), 0u) << "no wait began";
}

TEST_F(DesktopSignInTest, FailedRandomSourceEndsTheAttemptWithTheGenericText)
{
    // The second draw (the state) fails, so the verifier was already made.
    int draws = 0;
    // The first call passes through to the system source and every later one fails. The counter is
    // held by reference, so the test can read how many draws were made.
    m_random = [&draws](std::span<unsigned char> bytes) -> Result<> {
        if (++draws != 1)
            return fail(ErrorKind::Unavailable, "no randomness left");
        return system_random(bytes);
    };
    auto const result = sign_in();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, GENERIC_FAILURE);
    // Exactly two: the attempt stops at the first failed draw and does not ask again.
    EXPECT_EQ(draws, 2);
    EXPECT_TRUE(m_browser.urls().empty()) << "nothing is opened in the browser";
    // The listener was already open when the draw failed, so it has to be closed again on this way
    // out.
    EXPECT_EQ(m_log.lines().size(), 1u);
    EXPECT_TRUE(listener_closed());
    EXPECT_TRUE(permit_free());
}

// A log that owns what it holds: each copy of it that the attempt makes on
// its way (the exchange's judge keeps one) is also destroyed, and only once.
TEST_F(DesktopSignInTest, EveryCopyOfTheLogIsDestroyedOnce)
{
    // Both counters are atomic since copies are made and destroyed on the workers as well as in
    // the test.
    struct Copies {
        std::atomic<int> made { 0 };
        std::atomic<int> gone { 0 };
    };
    // Not trivially copyable, so the log's function keeps it on the heap as
    // it would any sink that owns something.
    struct CountedSink {
        // A plain pointer to the counters, which are declared outside the inner block and so
        // outlive the attempt and the services given to it.
        Copies* copies;
        LoginLog forward;
        CountedSink(Copies* c, LoginLog f) : copies(c), forward(std::move(f)) { ++copies->made; }
        CountedSink(CountedSink const& other) : copies(other.copies), forward(other.forward) { ++copies->made; }
        // A move counts as made too, because the object moved from is still destroyed: one sink
        // moved once gives 2 made and 2 gone.
        CountedSink(CountedSink&& other) noexcept : copies(other.copies), forward(std::move(other.forward)) { ++copies->made; }
        ~CountedSink() { ++copies->gone; }
        void operator()(std::string_view line) const { forward(line); }
    };
    Copies copies;
    {
        // The inner block ends the life of the services and the future before the counts are
        // compared; copies still held by them would be missing from the number gone.
        auto given = services(m_browser);
        given.log = CountedSink(&copies, m_log.sink());
        auto attempt = asio::co_spawn(m_runtime.executor(), desktop_sign_in(std::move(given)), asio::use_future);
        ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
        // As in sign_in(), the browser is finished before the result is taken.
        m_browser.finish();
        auto const result = attempt.get();
        ASSERT_TRUE(result) << result.error().message;
    }
    auto const lines = m_log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exchange status 200 OK") << "the exchange's judge logged through its copy";
    // A worker may still be taking down the coroutine after the future is ready, so the count is
    // polled. The comparison is "at least" so that one destruction too many also ends the polling
    // and is then caught by the check for equality.
    ASSERT_TRUE(test::eventually([&] { return copies.gone >= copies.made; })) << copies.made << " made, " << copies.gone << " gone";
    EXPECT_EQ(copies.gone.load(), copies.made.load());
}

}
}
