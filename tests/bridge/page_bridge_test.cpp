// SPDX-License-Identifier: MIT
#include "bridge/page_bridge.hpp"
#include "bridge/page_message.hpp"

#include "platform/fake/fake_web_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quorvale;
using nlohmann::json;
using platform::fake::FakeReply;

namespace {

// A bridge whose command handler answers from a table of outcomes and
// records what reached it.
struct BridgeFixture {
    std::vector<std::string> handled;
    bridge::PageBridge bridge { bundle::APP_GRANT, [this](bridge::Invocation invocation) {
        handled.push_back(invocation.name);
        if (invocation.name == "record") {
            nlohmann::ordered_json record;
            record["status"] = 200;
            record["body"] = invocation.args.dump();
            record["headers"] = json::object();
            invocation.respond(record);
            return true;
        }
        if (invocation.name == "fail") {
            invocation.respond(refuse("Invalid API path."));
            return true;
        }
        if (invocation.name == "break") {
            invocation.respond(fail(ErrorKind::Unavailable, "connect to 10.0.0.7 port 443: refused"));
            return true;
        }
        return false;
    } };

    std::shared_ptr<FakeReply> post(std::string const& body, std::string const& page_url = "quorvale://localhost/index.html")
    {
        auto reply = std::make_shared<FakeReply>();
        bridge.handle({ .window_label = "main", .page_url = page_url }, body, reply);
        EXPECT_EQ(reply->answer_count(), 1) << body;
        return reply;
    }
};

}

TEST(PageMessage, ReadsOnlyCommandObjects)
{
    for (auto body : { "", "not json", "[]", "null", "\"viewing\"", "{\"cmd\": 5}", "{\"args\": {}}", "{\"cmd\": null}", "{\"cmd\": \"a\"" }) {
        auto const message = bridge::parse_page_message(body);
        ASSERT_FALSE(message) << body;
        EXPECT_EQ(message.error().message, "The page sent a call that is no command.");
    }
    auto const bare = bridge::parse_page_message(R"({"cmd": "resume"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->command, "resume");
    EXPECT_EQ(bare->args, json::object());
    // Arguments are passed on as they came, even when they are no object:
    // the command's argument reader answers that.
    auto const odd = bridge::parse_page_message(R"({"cmd": "viewing", "args": [1], "extra": true})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->args, json::array({ 1 }));
}

TEST(PageBridge, AnswersAreJsonTextInTheOrderTheCommandWrote)
{
    BridgeFixture page;
    auto const reply = page.post(R"({"cmd": "record", "args": {"x": 1}})");
    EXPECT_EQ(reply->state(), FakeReply::State::Resolved);
    EXPECT_EQ(reply->value(), R"({"status":200,"body":"{\"x\":1}","headers":{}})");

    auto const failed = page.post(R"({"cmd": "fail"})");
    EXPECT_EQ(failed->state(), FakeReply::State::Rejected);
    EXPECT_EQ(failed->value(), R"("Invalid API path.")");

    auto const unknown = page.post(R"({"cmd": "Record"})");
    EXPECT_EQ(unknown->state(), FakeReply::State::Rejected);
    EXPECT_EQ(unknown->value(), R"("Command Record not found")");

    auto const garbled = page.post("{");
    EXPECT_EQ(garbled->value(), R"("The page sent a call that is no command.")");
    EXPECT_EQ(page.handled, (std::vector<std::string> { "record", "fail", "Record" }));
}

TEST(PageBridge, AFailureNoCommandTurnedIntoItsSentenceReachesThePageAsTheGenericText)
{
    // The message of such a failure is a diagnostic for logs, never a text
    // for the user.
    BridgeFixture page;
    auto const reply = page.post(R"({"cmd": "break"})");
    EXPECT_EQ(reply->state(), FakeReply::State::Rejected);
    EXPECT_EQ(reply->value(), R"("Unable to connect securely. Please try again.")");
}

TEST(PageBridge, AnswersTravelAsAsciiTextThatReadsBackTheSame)
{
    BridgeFixture page;
    // Latin-1, outside Latin-1, outside the Basic Multilingual Plane.
    auto const reply = page.post(R"({"cmd": "record", "args": {"text": "é – 🙂"}})");
    ASSERT_EQ(reply->state(), FakeReply::State::Resolved);
    auto const text = reply->value();
    EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << text;
    EXPECT_NE(text.find(R"(\u00e9 \u2013 \ud83d\ude42)"), std::string::npos) << text;
    EXPECT_EQ(json::parse(json::parse(text).at("body").get<std::string>()), json({ { "text", "é – 🙂" } }));
}

TEST(PageBridge, OnlyTheOwnOriginReachesTheCommands)
{
    BridgeFixture page;
    for (auto url : { "https://example.com/", "quorvale://LOCALHOST/", "about:blank", "" }) {
        auto const reply = page.post(R"({"cmd": "record"})", url);
        EXPECT_EQ(reply->value(), R"("Command record is not allowed")") << url;
    }
    EXPECT_TRUE(page.handled.empty());
}

TEST(PageBridge, ListenerIdsAreNewForEveryListener)
{
    BridgeFixture page;
    std::vector<std::uint64_t> ids;
    for (auto event : { "chat-event", "chat-event", "open-conversation" }) {
        auto const reply = page.post(json { { "cmd", "event:listen" }, { "args", { { "event", event } } } }.dump());
        ASSERT_EQ(reply->state(), FakeReply::State::Resolved);
        auto const id = json::parse(reply->value());
        ASSERT_TRUE(id.is_number_unsigned()) << reply->value();
        EXPECT_TRUE(ids.empty() || id.get<std::uint64_t>() > ids.back());
        ids.push_back(id.get<std::uint64_t>());
    }
    auto const removed = page.post(json { { "cmd", "event:unlisten" }, { "args", { { "event", "chat-event" }, { "id", ids[0] } } } }.dump());
    EXPECT_EQ(removed->state(), FakeReply::State::Resolved);
    EXPECT_EQ(removed->value(), "null");

    auto const no_id = page.post(R"({"cmd": "event:unlisten", "args": {"event": "chat-event"}})");
    EXPECT_EQ(no_id->value(), R"("Invalid argument `id` of command `event:unlisten`: the key is missing")");
    auto const no_event = page.post(R"({"cmd": "event:listen", "args": {"event": 5}})");
    EXPECT_EQ(no_event->value(), R"("Invalid argument `event` of command `event:listen`: expected a string, received a non-negative integer")");
    // Listening never reaches the command handler.
    EXPECT_TRUE(page.handled.empty());
}
