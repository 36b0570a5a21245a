// SPDX-License-Identifier: MIT
#include "bridge/event_broadcast.hpp"

#include "platform/fake/fake_platform.hpp"

#include <gtest/gtest.h>

using namespace quorvale;
using nlohmann::ordered_json;

TEST(EventBroadcast, NamesHoldOnlyTheCharactersOfEventNames)
{
    for (auto name : { "chat-event", "open-conversation", "a", "Z9", "x/y:z_w-1" })
        EXPECT_TRUE(bridge::is_event_name(name)) << name;
    for (auto name : { "", " ", "chat event", "chat-event\n", "a\"b", "a'b", "a.b", "a(b)", "ä", "a\\b", "a;b" })
        EXPECT_FALSE(bridge::is_event_name(name)) << name;
}

TEST(EventBroadcast, ThePayloadTravelsAsJsonTextBesideOneBodyForAll)
{
    // A payload that tries to end the string and the call, with members
    // out of alphabetical order.
    ordered_json payload;
    payload["zeta"] = "\");alert(1);//</script>\u2028";
    payload["alpha"] = 2;
    auto const call = bridge::delivery_call("chat-event", payload);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, "window.__QUORVALE_DELIVER__ && window.__QUORVALE_DELIVER__(event, text);");
    EXPECT_EQ(call->arguments, (std::vector<platform::PageArgument> {
        { .name = "event", .text = "chat-event" },
        { .name = "text", .text = "{\"zeta\":\"\\\");alert(1);//</script>\u2028\",\"alpha\":2}" },
    }));
    // Another event and payload change only the arguments, so the page
    // compiles the body once.
    auto const other = bridge::delivery_call("open-conversation", ordered_json("c9"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, call->body);
    EXPECT_EQ(other->arguments.back().text, "\"c9\"");
}

TEST(EventBroadcast, ReachesEveryPageOnlyWithAnEventName)
{
    platform::fake::FakePlatform platform;
    EXPECT_FALSE(bridge::broadcast_event(platform, "chat event", nullptr));
    EXPECT_FALSE(bridge::delivery_call("chat event", nullptr));
    EXPECT_TRUE(platform.page_calls().empty());
    ordered_json payload { { "cursor", 7 } };
    EXPECT_TRUE(bridge::broadcast_event(platform, "chat-event", payload));
    ASSERT_EQ(platform.page_calls().size(), 1u);
    EXPECT_EQ(platform.page_calls().front(), *bridge::delivery_call("chat-event", payload));
}
