// SPDX-License-Identifier: MIT
#include "app/commands/command_table.hpp"
#include "app/commands/dispatch_command.hpp"
#include "eventually.hpp"
#include "../page_fixture.hpp"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quorvale;
using nlohmann::json;

namespace {

class Dispatch : public ::testing::Test {
protected:
    test::PageFixture page;
};

}

TEST_F(Dispatch, NamesThatMatchNoCommandAreNotFound)
{
    for (auto name : { "Request", "open-link", "", "VIEWING", "request ", "event", "login2" }) {
        SCOPED_TRACE(name);
        auto answer = page.call(name, { { "conversation", "c1" }, { "url", "https://example.com/" } });
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "Command " + std::string(name) + " not found");
    }
    EXPECT_EQ(page.client->viewing_conversation.get(), "");
    EXPECT_TRUE(page.platform.opened_urls().empty());
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyAndTheCommandBeforeAnyBodyRuns)
{
    page.client->viewing_conversation.set("before");
    struct Case {
        char const* command;
        json args;
        char const* key;
        char const* reason;
    };
    auto const* const missing = "the key is missing";
    auto const* const beyond = "expected a non-negative integer that fits in 64 bits, received a number with a fraction, an exponent or more than 64 bits";
    Case const cases[] = {
        { "viewing", json::object(), "conversation", missing },
        { "viewing", { { "conversation", 42 } }, "conversation", "expected a string, received a non-negative integer" },
        { "viewing", { { "conversation", nullptr } }, "conversation", "expected a string, received null" },
        { "open_link", { { "url", json::array({ "https://example.com/" }) } }, "url", "expected a string, received an array" },
        { "open_link", json::object(), "url", missing },
        { "request", { { "path", "/api/me" }, { "method", "GET" } }, "headers", missing },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "headers", { { "If-None-Match", 1 } } } }, "headers",
            "expected an object whose values are all strings, received an object with a non-negative integer among its values" },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "headers", json::array() } }, "headers",
            "expected an object whose values are all strings, received an array" },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "body", 5 }, { "headers", json::object() } }, "body",
            "expected a string or null, received a non-negative integer" },
        { "request", { { "method", "GET" }, { "headers", json::object() } }, "path", missing },
        { "request", { { "path", "/api/me" }, { "method", json::object() }, { "headers", json::object() } }, "method",
            "expected a string, received an object" },
        { "subscribe", { { "after", -1 } }, "after", "expected a non-negative integer that fits in 64 bits, received a negative integer" },
        { "subscribe", { { "after", 1.5 } }, "after", beyond },
        { "subscribe", { { "after", "12" } }, "after", "expected a non-negative integer that fits in 64 bits, received a string" },
        { "subscribe", json::parse("{\"after\": 1e3}"), "after", beyond },
        { "subscribe", json::parse("{\"after\": 18446744073709551616}"), "after", beyond },
        { "subscribe", json::object(), "after", missing },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto const generation = page.client->stream_generation.load();
        auto answer = page.call(c.command, c.args);
        EXPECT_FALSE(answer.resolved);
        ASSERT_TRUE(answer.value.is_string());
        auto const text = answer.value.get<std::string>();
        EXPECT_EQ(text, "Invalid argument `" + std::string(c.key) + "` of command `" + c.command + "`: " + c.reason);
        EXPECT_EQ(text.find("not available"), std::string::npos) << text;
        EXPECT_EQ(page.client->stream_generation.load(), generation);
    }
    EXPECT_EQ(page.client->viewing_conversation.get(), "before");
    EXPECT_TRUE(page.platform.opened_urls().empty());
}

TEST_F(Dispatch, ArgumentsThatAreNoObjectAreRefused)
{
    for (auto args : { json::array(), json(5), json("x"), json(nullptr) }) {
        SCOPED_TRACE(args.dump());
        auto answer = page.call("viewing", args);
        EXPECT_FALSE(answer.resolved);
        // Still names the key the command wanted, and the command.
        EXPECT_NE(answer.value.get<std::string>().find("conversation"), std::string::npos) << answer.value;
        EXPECT_NE(answer.value.get<std::string>().find("viewing"), std::string::npos) << answer.value;
    }
    // Messages that are no call at all.
    for (auto body : { "", "not json", "[]", "{\"cmd\": 5}", "{\"args\": {}}" }) {
        auto reply = page.post(body);
        ASSERT_TRUE(reply->wait());
        EXPECT_EQ(reply->state(), platform::fake::FakeReply::State::Rejected) << body;
    }
    // Without "args" a command gets an empty object.
    auto reply = page.post(R"({"cmd": "disable_alerts"})");
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->state(), platform::fake::FakeReply::State::Resolved);
}

TEST_F(Dispatch, ViewingStoresTheTextExactly)
{
    for (auto text : { "c1", "c1", " spaced ", "", "ü-🙂" }) {
        auto answer = page.call("viewing", { { "conversation", text }, { "client", "ignored" } });
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, nullptr);
        EXPECT_EQ(page.client->viewing_conversation.get(), text);
    }
}

TEST_F(Dispatch, AlertsSwitchOnAndOff)
{
    EXPECT_FALSE(page.client->alerts_enabled.load());
    for (int i = 0; i < 2; ++i) {
        auto on = page.call("enable_alerts", { { "ignored", true } });
        EXPECT_TRUE(on.resolved);
        EXPECT_EQ(on.value, true);
        EXPECT_TRUE(page.client->alerts_enabled.load());
    }
    for (int i = 0; i < 2; ++i) {
        auto off = page.call("disable_alerts", { { "ignored", true } });
        EXPECT_TRUE(off.resolved);
        EXPECT_EQ(off.value, nullptr);
        EXPECT_FALSE(page.client->alerts_enabled.load());
    }
}

TEST_F(Dispatch, OpenLinkOpensOnlyPlainWebLinks)
{
    struct Case {
        char const* url;
        char const* opened;       // what the browser gets, or null
        char const* refusal = nullptr;
    };
    Case const cases[] = {
        { "https://example.com/", "https://example.com/" },
        { "HTTPS://EXAMPLE.COM/Path", "https://example.com/Path" },
        { "  http://example.com/a b  ", "http://example.com/a%20b" },
        { "https://example.com:8443/x?y=1&z=2#frag", "https://example.com:8443/x?y=1&z=2#frag" },
        { "http:example.com", "http://example.com/" },
        { "https://user@example.com/", nullptr, "Only web links may be opened." },
        { "https://user:secret@example.com/", nullptr, "Only web links may be opened." },
        { "https://:secret@example.com/", nullptr, "Only web links may be opened." },
        { "mailto:someone@example.com", nullptr, "Only web links may be opened." },
        { "file:///etc/passwd", nullptr, "Only web links may be opened." },
        { "javascript:alert(1)", nullptr, "Only web links may be opened." },
        { "ftp://example.com/", nullptr, "Only web links may be opened." },
        { "quorvale://localhost/", nullptr, "Only web links may be opened." },
        { "example.com", nullptr, "Unable to connect securely. Please try again." },
        { "https://exa mple.com/", nullptr, "Unable to connect securely. Please try again." },
        { "", nullptr, "Unable to connect securely. Please try again." },
    };
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto answer = page.call("open_link", { { "url", c.url } });
        EXPECT_EQ(answer.resolved, c.opened != nullptr);
        if (c.opened) {
            EXPECT_EQ(answer.value, nullptr);
            expected.push_back(c.opened);
        } else {
            EXPECT_EQ(answer.value, c.refusal);
        }
        EXPECT_EQ(page.platform.opened_urls(), expected);
    }
}

TEST_F(Dispatch, OpenLinkReportsAnOpenerFailure)
{
    page.platform.fail(platform::fake::PlatformOp::OpenUrl);
    auto answer = page.call("open_link", { { "url", "https://example.com/" } });
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "Unable to connect securely. Please try again.");
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheRuntimeAfterDispatchReturns)
{
    struct Case {
        char const* command;
        json args;
        CommandOutcome expected;
    };
    // With no browser to open, a sign-in ends at once.
    page.platform.fail(platform::fake::PlatformOp::OpenUrl);
    Case const cases[] = {
        { "login", json::object(), refuse("Unable to connect securely. Please try again.") },
        // Nothing stored in the vault: false without a server call.
        { "resume", json::object(), false },
        // Refused by the path rules, before anything is sent.
        { "request", { { "path", "/api" }, { "method", "GET" }, { "body", nullptr }, { "headers", json::object() } }, refuse("Invalid API path.") },
        // No session with the chat server, so the account check fails.
        { "subscribe", { { "after", 0 } }, refuse("Unable to connect securely. Please try again.") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        std::mutex mutex;
        std::thread::id answered_on;
        bool const handled = app::dispatch_command(page.app, bridge::Invocation {
            .name = c.command,
            .args = c.args,
            .respond = [&](CommandOutcome outcome) {
                std::lock_guard lock(mutex);
                answered_on = std::this_thread::get_id();
                EXPECT_EQ(outcome, c.expected) << (outcome ? outcome->dump() : outcome.error().message);
            },
        });
        EXPECT_TRUE(handled);
        test::eventually([&] {
            std::lock_guard lock(mutex);
            return answered_on != std::thread::id();
        }, std::chrono::seconds(5));
        std::lock_guard lock(mutex);
        // Answered, and by a runtime worker, not by the calling thread.
        EXPECT_NE(answered_on, std::thread::id());
        EXPECT_NE(answered_on, std::this_thread::get_id());
    }
}

TEST_F(Dispatch, UnknownNamesLeaveTheInvocationToTheCaller)
{
    bool answered = false;
    EXPECT_FALSE(app::dispatch_command(page.app, { .name = "Request", .args = json::object(), .respond = [&](CommandOutcome) { answered = true; } }));
    EXPECT_FALSE(answered);
}

TEST_F(Dispatch, TheGrantGatesEveryCall)
{
    // The program's own commands from another origin, or from a page the
    // web view cannot place at all.
    for (auto url : { "https://127.0.0.1:47443/", "http://localhost/", "quorvale://evil/", "about:blank", "" }) {
        SCOPED_TRACE(url);
        auto answer = page.call("enable_alerts", json::object(), "main", url);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "Command enable_alerts is not allowed");
    }
    EXPECT_FALSE(page.client->alerts_enabled.load());

    // Facility commands other than listening.
    for (auto command : { "opener:open_url", "notification:notify", "window:close", "event:emit" }) {
        auto answer = page.call(command, { { "url", "https://example.com/" } });
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "Command " + std::string(command) + " is not allowed");
    }
    EXPECT_TRUE(page.platform.opened_urls().empty());

    // Listening: from the main window on the own origin only.
    auto listen = page.call("event:listen", { { "event", "chat-event" } });
    ASSERT_TRUE(listen.resolved);
    ASSERT_TRUE(listen.value.is_number_unsigned());
    auto other = page.call("event:listen", { { "event", "open-conversation" } });
    ASSERT_TRUE(other.resolved);
    EXPECT_NE(other.value, listen.value);
    auto unlisten = page.call("event:unlisten", { { "event", "chat-event" }, { "id", listen.value } });
    EXPECT_TRUE(unlisten.resolved);
    EXPECT_EQ(unlisten.value, nullptr);
    EXPECT_FALSE(page.call("event:listen", { { "event", "chat-event" } }, "second").resolved);
    EXPECT_FALSE(page.call("event:listen", { { "event", "chat-event" } }, "main", "https://example.com/").resolved);
    EXPECT_FALSE(page.call("event:listen", { { "event", 5 } }).resolved);
}

TEST_F(Dispatch, InlineCommandsDoNotWaitForTasks)
{
    // Every runtime worker is busy, so a task command waits its turn...
    // Shared with the workers, so it outlives them whichever way the test ends.
    struct Gate {
        std::mutex mutex;
        std::atomic<int> busy { 0 };
    };
    auto const gate = std::make_shared<Gate>();
    std::unique_lock hold(gate->mutex);
    for (int i = 0; i < 2; ++i) {
        asio::post(page.runtime.executor(), [gate] {
            ++gate->busy;
            std::lock_guard wait(gate->mutex);
        });
    }
    ASSERT_TRUE(test::eventually([&] { return gate->busy == 2; }));
    // A path the proxy refuses before any network work, so the answer does
    // not depend on what listens at the build's server origin.
    auto request = page.post(json { { "cmd", "request" }, { "args", { { "path", "/api" }, { "method", "GET" }, { "headers", json::object() } } } }.dump());

    // ...while an inline command from the same page answers at once.
    auto viewing = page.post(json { { "cmd", "viewing" }, { "args", { { "conversation", "c2" } } } }.dump());
    EXPECT_EQ(viewing->state(), platform::fake::FakeReply::State::Resolved);
    EXPECT_EQ(page.client->viewing_conversation.get(), "c2");
    EXPECT_EQ(request->state(), platform::fake::FakeReply::State::Pending);

    hold.unlock();
    ASSERT_TRUE(request->wait());
    EXPECT_EQ(request->state(), platform::fake::FakeReply::State::Rejected);
}
