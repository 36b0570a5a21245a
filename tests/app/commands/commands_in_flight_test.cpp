// SPDX-License-Identifier: MIT
// No command waits for another, nor for a notification: calls that the
// server keeps waiting hold no thread, so any number of them are in flight
// together while other commands and the window's autosave go on; and
// notifications nobody answers hold none either.
#include "app/commands/dispatch_command.hpp"
#include "app/window_state/autosave_window_state.hpp"
#include "chat_server_fixture.hpp"
#include "eventually.hpp"
#include "events/packet_notifications.hpp"
#include "net/build_settings.hpp"
#include "platform/fake/fake_platform.hpp"
#include "session/token/device_token_store.hpp"
#include "temp_dir.hpp"

#include "fake_browser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Many more calls than the runtime has threads of either kind.
constexpr int CALLS = 40;

// Collects the answers of dispatched commands, from whichever thread.
class Answers {
public:
    CommandResponder responder(std::size_t slot)
    {
        std::scoped_lock lock(m_mutex);
        if (m_outcomes.size() <= slot)
            m_outcomes.resize(slot + 1);
        return [this, slot](CommandOutcome outcome) {
            std::scoped_lock lock(m_mutex);
            m_outcomes[slot] = std::move(outcome);
            ++m_count;
            m_changed.notify_all();
        };
    }

    std::size_t count() const
    {
        std::scoped_lock lock(m_mutex);
        return m_count;
    }

    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 20s) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, test::scaled(limit), [&] { return m_count >= count; });
    }

    std::optional<CommandOutcome> outcome(std::size_t slot) const
    {
        std::scoped_lock lock(m_mutex);
        return slot < m_outcomes.size() ? m_outcomes[slot] : std::nullopt;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::optional<CommandOutcome>> m_outcomes;
    std::size_t m_count { 0 };
};

using test::eventually;

std::shared_ptr<Client> make_client(net::Runtime& runtime)
{
    auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, runtime.executor());
    EXPECT_TRUE(http) << http.error().message;
    return std::make_shared<Client>(std::move(*http));
}

class CommandsInFlight : public test::ChatServerTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(server().origin(), net::server_origin());
        ChatServerTest::SetUp();
    }

    // Every call answers before the fixture goes, held ones once cut.
    void TearDown() override
    {
        server().control("POST", "/release");
        EXPECT_TRUE(m_answers.wait_for(m_calls));
    }

    bool dispatch(std::string name, json args, CommandResponder respond)
    {
        return app::dispatch_command(m_app, { .name = std::move(name), .args = std::move(args), .respond = std::move(respond) });
    }

    void call_me(std::size_t slot)
    {
        ++m_calls;
        ASSERT_TRUE(dispatch("request", { { "path", "/api/me" }, { "method", "GET" }, { "headers", json::object() } }, m_answers.responder(slot)));
    }

    std::size_t calls_waiting_at_server() const
    {
        std::size_t pending = 0;
        for (auto const& call : server().requests("path=/api/me"))
            pending += call.at("outcome") == "pending";
        return pending;
    }

    // First, so that it outlives every responder.
    Answers m_answers;
    std::size_t m_calls { 0 };
    // Two workers and two blocking threads: the old design ran two calls at
    // once here and queued the rest. Before the client, which runs on it.
    net::Runtime m_runtime { 2, 2 };
    platform::fake::FakePlatform m_platform;
    std::shared_ptr<Client> m_client { make_client(m_runtime) };
    AppHandle m_app { m_platform, m_runtime, m_client };
};

TEST_F(CommandsInFlight, EveryCallIsAtTheServerAtOnceAndOtherCommandsAnswerMeanwhile)
{
    server().add_rule({ { "path", "/api/me" }, { "action", "hold" }, { "times", nullptr } });
    for (int i = 0; i < CALLS; ++i)
        call_me(i);
    ASSERT_TRUE(eventually([&] { return calls_waiting_at_server() == CALLS; }, 10s)) << calls_waiting_at_server() << " of " << CALLS << " reached the server";
    EXPECT_EQ(m_answers.count(), 0u);

    // A resume with nothing stored sends nothing and answers while they wait.
    Answers others;
    ASSERT_TRUE(dispatch("resume", json::object(), others.responder(0)));
    ASSERT_TRUE(others.wait_for(1, 10s));
    EXPECT_EQ(others.outcome(0), CommandOutcome(false));
    // An inline command answers inside the call.
    ASSERT_TRUE(dispatch("viewing", { { "conversation", "c7" } }, others.responder(1)));
    EXPECT_EQ(others.count(), 2u);
    EXPECT_EQ(m_client->viewing_conversation.get(), "c7");
    EXPECT_EQ(m_answers.count(), 0u) << "the held calls are still waiting";

    // Cut at the server, every call answers, none twice.
    server().control("POST", "/release");
    ASSERT_TRUE(m_answers.wait_for(CALLS));
    for (int i = 0; i < CALLS; ++i)
        EXPECT_EQ(m_answers.outcome(i), CommandOutcome(refuse(GENERIC_FAILURE))) << i;
    EXPECT_EQ(m_answers.count(), static_cast<std::size_t>(CALLS));
}

TEST_F(CommandsInFlight, SlowCallsAnswerTogetherInAboutTheServersDelay)
{
    constexpr auto delay = 1500ms;
    server().add_rule({ { "path", "/api/me" }, { "action", "pass" }, { "delay_ms", delay.count() }, { "times", nullptr } });
    auto const started = Clock::now();
    for (int i = 0; i < CALLS; ++i)
        call_me(i);
    ASSERT_TRUE(m_answers.wait_for(CALLS));
    auto const took = Clock::now() - started;
    for (int i = 0; i < CALLS; ++i) {
        auto const outcome = m_answers.outcome(i);
        ASSERT_TRUE(outcome && *outcome) << i;
        EXPECT_EQ((**outcome).at("status"), 401) << "not signed in, but answered";
    }
    // Calls that queued two at a time would need twenty delays; the bound
    // leaves room for a loaded machine, and stretches in the slow trees.
    EXPECT_LT(took, test::scaled(4 * delay));
}

TEST_F(CommandsInFlight, AMoveIsSavedOnTimeWhileCallsWait)
{
    server().add_rule({ { "path", "/api/me" }, { "action", "hold" }, { "times", nullptr } });
    for (int i = 0; i < CALLS; ++i)
        call_me(i);
    ASSERT_TRUE(eventually([&] { return calls_waiting_at_server() == CALLS; }, 10s));

    test::TempDir dir;
    auto const clock = app::monotonic_clock();
    m_client->window_state.with([&](WindowState& state) {
        state.state_dir = dir.path();
        state.pending_placement = PendingPlacement { .placement = { .x = 5, .y = 6, .w = 800, .h = 500 }, .save_pending_since = clock->now() };
    });
    app::autosave_window_state(m_app, clock);
    // One settle time and one check interval, with room to spare; the held
    // calls never end by themselves, so a loop stuck behind them never saves.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir.path() / "window-state.json"); }, 5s));
    EXPECT_EQ(m_answers.count(), 0u) << "the calls were in flight all along";
}

TEST_F(CommandsInFlight, ABurstOfCallsOnHttp2SharesOneConnection)
{
    server().add_rule({ { "path", "/api/me" }, { "action", "hold" }, { "times", nullptr } });
    auto const before = server().tls_record().accepted;
    for (int i = 0; i < CALLS; ++i)
        call_me(i);
    ASSERT_TRUE(eventually([&] { return calls_waiting_at_server() == CALLS; }, 10s)) << calls_waiting_at_server() << " of " << CALLS << " reached the server";
    EXPECT_EQ(server().tls_record().accepted - before, 1) << "the burst opened more than one connection";
    for (auto const& call : server().requests("path=/api/me"))
        EXPECT_EQ(call.at("http"), "2.0");
}

TEST_F(CommandsInFlight, ABurstOfCallsReusesTheConnectionsOfTheBurstBefore)
{
    constexpr std::size_t BURST = CALLS;
    // A server that speaks HTTP/1.1 alone, and calls slow enough that every
    // call of a burst needs a connection of its own.
    server().offer_http2(false);
    server().add_rule({ { "path", "/api/me" }, { "action", "pass" }, { "delay_ms", 300 }, { "times", nullptr } });
    auto const burst = [&](std::size_t first) {
        for (std::size_t i = 0; i < BURST; ++i)
            call_me(first + i);
        return m_answers.wait_for(first + BURST);
    };
    auto const before = server().tls_record().accepted;
    ASSERT_TRUE(burst(0));
    auto const opened = server().tls_record().accepted;
    EXPECT_GE(opened - before, CALLS);
    // Every call of the first burst has ended before the next one starts,
    // as when the page is slow to take its answers.
    ASSERT_TRUE(burst(BURST));
    EXPECT_EQ(server().tls_record().accepted, opened) << "the second burst opened new connections";
    for (std::size_t i = 0; i < 2 * BURST; ++i) {
        auto const outcome = m_answers.outcome(i);
        ASSERT_TRUE(outcome && *outcome) << i;
        EXPECT_EQ((**outcome).at("status"), 401) << i;
    }
}

// The program's own runtime, whose blocking pool has as many threads as
// notifications may be pending, beside notifications that the desktop
// keeps without ever answering.
class CommandsBesidePendingNotifications : public test::ChatServerTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(server().origin(), net::server_origin());
        ChatServerTest::SetUp();
        m_client->alerts_enabled = true;
        m_platform.fake_notifier().hold();
    }

    // The notifications are answered at last, and every command too.
    void TearDown() override
    {
        m_platform.fake_notifier().release_all();
        EXPECT_TRUE(m_platform.loop().run_until([&] { return free_permits() == MAX_PENDING_NOTIFICATIONS; }, test::scaled(10s)));
        EXPECT_TRUE(m_answers.wait_for(m_dispatched));
    }

    void dispatch(std::string name, json args)
    {
        auto const slot = m_dispatched++;
        ASSERT_TRUE(app::dispatch_command(m_app, { .name = std::move(name), .args = std::move(args), .respond = m_answers.responder(slot) }));
    }

    std::size_t free_permits()
    {
        std::vector<NotificationPermit> taken;
        while (auto permit = NotificationPermit::try_take(m_client->notification_permits))
            taken.push_back(std::move(*permit));
        return taken.size();
    }

    std::optional<std::string> stored_token() const
    {
        auto const token = m_tokens.read();
        return token ? std::optional<std::string>(token->view()) : std::nullopt;
    }

    Answers m_answers;
    std::size_t m_dispatched { 0 };
    net::Runtime m_runtime;
    platform::fake::FakePlatform m_platform;
    session::DeviceTokenStore m_tokens { m_platform.vault() };
    std::shared_ptr<Client> m_client { make_client(m_runtime) };
    AppHandle m_app { m_platform, m_runtime, m_client };
    test::FakeBrowser m_browser { server() };
};

TEST_F(CommandsBesidePendingNotifications, ResumeSignOutAndSignInAnswerWhileEightWait)
{
    // Eight new messages while the window is away: as many notifications as
    // may be pending, all kept unanswered.
    json events = json::array();
    for (int id = 1; id <= 8; ++id)
        events.push_back({ { "id", id }, { "type", "message.created" }, { "actor", "jules@quorvale.example" }, { "conversation", "c1" } });
    ASSERT_EQ(events::start_notifications(m_app, *m_client, "alex@quorvale.example", { { "cursor", 8 }, { "events", events } }, 0), 8u);
    ASSERT_TRUE(m_platform.fake_notifier().wait_for_shown(8));

    // Each command answers within its usual bound, in turn, while the eight
    // are still pending. Resume reads and replaces the stored token.
    m_tokens.store(server().issue_device());
    dispatch("resume", json::object());
    ASSERT_TRUE(m_answers.wait_for(1, 10s)) << "resume did not answer";
    EXPECT_EQ(m_answers.outcome(0), CommandOutcome(true));

    // The sign-out reads the token for its body and deletes it.
    dispatch("request", { { "path", "/api/logout" }, { "method", "POST" }, { "headers", json::object() } });
    ASSERT_TRUE(m_answers.wait_for(2, 10s)) << "the sign-out did not answer";
    auto const signed_out = m_answers.outcome(1);
    ASSERT_TRUE(signed_out && *signed_out);
    EXPECT_EQ((**signed_out).at("status"), 200);
    EXPECT_EQ(stored_token(), std::nullopt);

    // The sign-in opens the browser, which approves, and stores its token.
    dispatch("login", json::object());
    ASSERT_TRUE(eventually([&] { return !m_platform.opened_urls().empty(); }, 10s)) << "the sign-in did not open the browser";
    ASSERT_TRUE(m_browser.opener()(m_platform.opened_urls().front()));
    ASSERT_TRUE(m_answers.wait_for(3, 10s)) << "the sign-in did not answer";
    EXPECT_EQ(m_answers.outcome(2), CommandOutcome(nullptr));
    EXPECT_TRUE(stored_token());

    // All along, the eight held their permits and no other was raised.
    EXPECT_EQ(free_permits(), 0u);
    EXPECT_EQ(m_platform.fake_notifier().shown().size(), 8u);
}

}
}
