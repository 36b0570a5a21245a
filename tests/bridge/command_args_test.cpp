// SPDX-License-Identifier: MIT
#include "bridge/command_args.hpp"

#include <gtest/gtest.h>

using namespace quorvale;
using nlohmann::json;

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
        auto const read = bridge::CommandArgs("subscribe", payload).unsigned_integer("after");
        EXPECT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(json(*read), payload["after"]);
        } else {
            auto const reason = payload.contains("after") ? "expected a non-negative integer that fits in 64 bits, received " : "the key is missing";
            EXPECT_TRUE(read.error().message.starts_with("Invalid argument `after` of command `subscribe`: " + std::string(reason))) << read.error().message;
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
        EXPECT_EQ(bridge::CommandArgs("open_link", payload).text("url").has_value(), c.accepted);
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
        auto const read = bridge::CommandArgs("request", payload).optional_text("body");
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
        auto const read = bridge::CommandArgs("request", payload).text_map("headers");
        ASSERT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_EQ(json(*read), payload["headers"]);
        }
    }
}

TEST(CommandArgs, ErrorsAreOneSentenceInTheShellsWords)
{
    struct Case {
        char const* payload;
        char const* error;
    };
    // Each reader, on a missing key, a wrong type and a payload that is no object.
    Case const cases[] = {
        { R"({})", "Invalid argument `url` of command `open_link`: the key is missing" },
        { R"({"url": true})", "Invalid argument `url` of command `open_link`: expected a string, received a boolean" },
        { R"({"url": -3})", "Invalid argument `url` of command `open_link`: expected a string, received a negative integer" },
        { R"([1])", "Invalid argument `url` of command `open_link`: expected the arguments as an object, received an array" },
        { R"("https://example.com/")", "Invalid argument `url` of command `open_link`: expected the arguments as an object, received a string" },
        { R"(null)", "Invalid argument `url` of command `open_link`: expected the arguments as an object, received null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.payload);
        auto const payload = json::parse(c.payload);
        auto const read = bridge::CommandArgs("open_link", payload).text("url");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.error);
    }

    auto const not_object = json::array();
    EXPECT_EQ(bridge::CommandArgs("request", not_object).optional_text("body").error().message,
        "Invalid argument `body` of command `request`: expected the arguments as an object, received an array");
    EXPECT_EQ(bridge::CommandArgs("subscribe", not_object).unsigned_integer("after").error().message,
        "Invalid argument `after` of command `subscribe`: expected the arguments as an object, received an array");
    EXPECT_EQ(bridge::CommandArgs("request", not_object).text_map("headers").error().message,
        "Invalid argument `headers` of command `request`: expected the arguments as an object, received an array");
    auto const empty = json::object();
    EXPECT_EQ(bridge::CommandArgs("request", empty).text_map("headers").error().message, "Invalid argument `headers` of command `request`: the key is missing");
    EXPECT_EQ(bridge::CommandArgs("subscribe", empty).unsigned_integer("after").error().message, "Invalid argument `after` of command `subscribe`: the key is missing");
    auto const maps = json::parse(R"({"headers": {"a": "b", "c": null}})");
    EXPECT_EQ(bridge::CommandArgs("request", maps).text_map("headers").error().message,
        "Invalid argument `headers` of command `request`: expected an object whose values are all strings, received an object with null among its values");
}
