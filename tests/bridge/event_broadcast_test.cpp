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

TEST(EventBroadcast, ThePayloadTravelsAsJsonTextInOneCall)
{
    // A payload that tries to end the string and the call, with members
    // out of alphabetical order.
    ordered_json payload;
    payload["zeta"] = "\");alert(1);//</script>\u2028";
    payload["alpha"] = 2;
    auto const script = bridge::delivery_script("chat-event", payload);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script,
        "window.__QUORVALE_DELIVER__ && window.__QUORVALE_DELIVER__(\"chat-event\","
        "\"{\\\"zeta\\\":\\\"\\\\\\\");alert(1);//</script>\u2028\\\",\\\"alpha\\\":2}\");");
}

TEST(EventBroadcast, ReachesEveryPageOnlyWithAnEventName)
{
    platform::fake::FakePlatform platform;
    EXPECT_FALSE(bridge::broadcast_event(platform, "chat event", nullptr));
    EXPECT_TRUE(platform.page_scripts().empty());
    ordered_json payload { { "cursor", 7 } };
    EXPECT_TRUE(bridge::broadcast_event(platform, "chat-event", payload));
    ASSERT_EQ(platform.page_scripts().size(), 1u);
    EXPECT_EQ(platform.page_scripts().front(), *bridge::delivery_script("chat-event", payload));
}
