// SPDX-License-Identifier: MIT
#include "app/dispatcher.hpp"
#include "page_fixture.hpp"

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
    };
    Case const cases[] = {
        { "viewing", json::object(), "conversation" },
        { "viewing", { { "conversation", 42 } }, "conversation" },
        { "viewing", { { "conversation", nullptr } }, "conversation" },
        { "open_link", { { "url", json::array({ "https://example.com/" }) } }, "url" },
        { "open_link", json::object(), "url" },
        { "request", { { "path", "/api/me" }, { "method", "GET" } }, "headers" },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "headers", { { "If-None-Match", 1 } } } }, "headers" },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "headers", json::array() } }, "headers" },
        { "request", { { "path", "/api/me" }, { "method", "GET" }, { "body", 5 }, { "headers", json::object() } }, "body" },
        { "request", { { "method", "GET" }, { "headers", json::object() } }, "path" },
        { "request", { { "path", "/api/me" }, { "method", json::object() }, { "headers", json::object() } }, "method" },
        { "subscribe", { { "after", -1 } }, "after" },
        { "subscribe", { { "after", 1.5 } }, "after" },
        { "subscribe", { { "after", "12" } }, "after" },
        { "subscribe", json::parse("{\"after\": 1e3}"), "after" },
        { "subscribe", json::parse("{\"after\": 18446744073709551616}"), "after" },
        { "subscribe", json::object(), "after" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto const generation = page.client->stream_generation.load();
        auto answer = page.call(c.command, c.args);
        EXPECT_FALSE(answer.resolved);
        ASSERT_TRUE(answer.value.is_string());
        auto const text = answer.value.get<std::string>();
        EXPECT_NE(text.find(c.key), std::string::npos) << text;
        EXPECT_NE(text.find(c.command), std::string::npos) << text;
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
    Case const cases[] = {
        { "login", json::object(), refuse("Command login is not available yet.") },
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
        bool const handled = app::dispatch_command(page.app, app::Invocation {
            .name = c.command,
            .args = c.args,
            .respond = [&](CommandOutcome outcome) {
                std::lock_guard lock(mutex);
                answered_on = std::this_thread::get_id();
                EXPECT_EQ(outcome, c.expected) << (outcome ? outcome->dump() : outcome.error());
            },
        });
        EXPECT_TRUE(handled);
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto answered = [&] {
            std::lock_guard lock(mutex);
            return answered_on != std::thread::id();
        };
        while (!answered() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> busy { 0 };
    for (int i = 0; i < 2; ++i) {
        page.runtime.spawn([&] {
            ++busy;
            std::lock_guard wait(gate);
        });
    }
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (busy.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(busy.load(), 2);
    auto request = page.post(json { { "cmd", "request" }, { "args", { { "path", "/api/me" }, { "method", "GET" }, { "headers", json::object() } } } }.dump());

    // ...while an inline command from the same page answers at once.
    auto viewing = page.post(json { { "cmd", "viewing" }, { "args", { { "conversation", "c2" } } } }.dump());
    EXPECT_EQ(viewing->state(), platform::fake::FakeReply::State::Resolved);
    EXPECT_EQ(page.client->viewing_conversation.get(), "c2");
    EXPECT_EQ(request->state(), platform::fake::FakeReply::State::Pending);

    hold.unlock();
    ASSERT_TRUE(request->wait());
    EXPECT_EQ(request->state(), platform::fake::FakeReply::State::Rejected);
}

TEST(CommandArgs, ReadsEachKindOnlyFromItsJsonType)
{
    struct Case {
        char const* payload;   // JSON text of the whole payload, as the page sends it
        bool accepted;
    };
    // `after` of subscribe: a non-negative integer without fraction or
    // exponent that fits in 64 bits.
    Case const integers[] = {
        { R"({"after": 0})", true },
        { R"({"after": 42})", true },
        { R"({"after": 9223372036854775808})", true },
        { R"({"after": 18446744073709551615})", true },
        { R"({"after": 18446744073709551616})", false },
        { R"({"after": -1})", false },
        { R"({"after": -9223372036854775808})", false },
        { R"({"after": 1.5})", false },
        { R"({"after": 1.0})", false },
        { R"({"after": 1e3})", false },
        { R"({"after": "12"})", false },
        { R"({"after": null})", false },
        { R"({"after": true})", false },
        { R"({})", false },
    };
    for (auto const& c : integers) {
        SCOPED_TRACE(c.payload);
        auto const payload = json::parse(c.payload);
        auto const read = app::CommandArgs("subscribe", payload).unsigned_integer("after");
        EXPECT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(json(*read), payload["after"]);
        } else {
            EXPECT_TRUE(read.error().starts_with("Invalid argument after for command subscribe: ")) << read.error();
        }
    }

    Case const texts[] = {
        { R"({"url": ""})", true },
        { R"({"url": "https://example.com/"})", true },
        { R"({"url": 5})", false },
        { R"({"url": null})", false },
        { R"({"url": false})", false },
        { R"({"url": ["x"]})", false },
        { R"({"url": {}})", false },
    };
    for (auto const& c : texts) {
        SCOPED_TRACE(c.payload);
        auto const payload = json::parse(c.payload);
        EXPECT_EQ(app::CommandArgs("open_link", payload).text("url").has_value(), c.accepted);
    }

    Case const optional_texts[] = {
        { R"({})", true },
        { R"({"body": null})", true },
        { R"({"body": ""})", true },
        { R"({"body": "{}"})", true },
        { R"({"body": {}})", false },
        { R"({"body": 0})", false },
        { R"({"body": false})", false },
    };
    for (auto const& c : optional_texts) {
        SCOPED_TRACE(c.payload);
        auto const payload = json::parse(c.payload);
        auto const read = app::CommandArgs("request", payload).optional_text("body");
        ASSERT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(read->has_value(), payload.contains("body") && payload["body"].is_string());
        }
    }

    Case const maps[] = {
        { R"({"headers": {}})", true },
        { R"({"headers": {"If-None-Match": "\"e1\"", "X": ""}})", true },
        { R"({"headers": {"If-None-Match": null}})", false },
        { R"({"headers": {"If-None-Match": 1}})", false },
        { R"({"headers": {"a": "b", "c": ["d"]}})", false },
        { R"({"headers": []})", false },
        { R"({"headers": "If-None-Match"})", false },
        { R"({"headers": null})", false },
    };
    for (auto const& c : maps) {
        SCOPED_TRACE(c.payload);
        auto const payload = json::parse(c.payload);
        auto const read = app::CommandArgs("request", payload).text_map("headers");
        ASSERT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(json(*read), payload["headers"]);
        }
    }
}
