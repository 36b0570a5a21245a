// SPDX-License-Identifier: MIT
// Each command reads the keys its declaration lists, in their order and by
// their kinds: the first argument that cannot be read is the answer, so a
// value that no reader takes, placed after good values for the keys before
// it, must be refused under exactly that key.
#include "app/commands/command_table.hpp"
#include "bridge/page_commands.hpp"
#include "../page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace quorvale;
using nlohmann::json;

namespace {

json good_value(bridge::ArgumentKind kind)
{
    switch (kind) {
    case bridge::ArgumentKind::Text:
        return "c1";
    case bridge::ArgumentKind::OptionalText:
        return nullptr;
    case bridge::ArgumentKind::UnsignedInteger:
        return 0;
    case bridge::ArgumentKind::TextMap:
        return json::object();
    }
    return nullptr;
}

bool required(bridge::ArgumentKind kind)
{
    return kind != bridge::ArgumentKind::OptionalText;
}

std::string refusal(std::string_view key, std::string_view command, std::string_view reason)
{
    return "Invalid argument `" + std::string(key) + "` of command `" + std::string(command) + "`: " + std::string(reason);
}

class DeclaredCommands : public ::testing::Test {
protected:
    test::PageFixture page;
};

}

TEST_F(DeclaredCommands, EachHasItsRowRunningAsDeclared)
{
    for (auto const& declared : bridge::page_commands::ALL) {
        SCOPED_TRACE(declared.name);
        auto const* row = app::find_command(declared.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::holds_alternative<app::Task>(row->runs), declared.runs == bridge::Runs::Task);
    }
}

TEST_F(DeclaredCommands, BodiesReadTheDeclaredKeysInOrder)
{
    std::size_t checked = 0;
    for (auto const& declared : bridge::page_commands::ALL) {
        json before = json::object();
        for (std::size_t at = 0; at < declared.arguments.size(); ++at) {
            auto const& argument = declared.arguments[at];
            SCOPED_TRACE(std::string(declared.name) + " " + std::string(argument.key));

            // An array is no value of any kind.
            auto wrong = before;
            wrong[argument.key] = json::array();
            auto answer = page.call(std::string(declared.name), wrong);
            EXPECT_FALSE(answer.resolved);
            ASSERT_TRUE(answer.value.is_string()) << answer.value;
            auto const text = answer.value.get<std::string>();
            EXPECT_TRUE(text.starts_with(refusal(argument.key, declared.name, "expected "))) << text;
            EXPECT_TRUE(text.ends_with(", received an array")) << text;

            // Left out: refused if required, else the next key is read.
            bool const last = at + 1 == declared.arguments.size();
            if (required(argument.kind)) {
                auto missing = page.call(std::string(declared.name), before);
                EXPECT_FALSE(missing.resolved);
                EXPECT_EQ(missing.value, refusal(argument.key, declared.name, "the key is missing"));
            } else if (!last) {
                auto const& next = declared.arguments[at + 1];
                auto skipped = before;
                skipped[next.key] = json::array();
                auto passed_over = page.call(std::string(declared.name), skipped);
                EXPECT_FALSE(passed_over.resolved);
                ASSERT_TRUE(passed_over.value.is_string()) << passed_over.value;
                EXPECT_TRUE(passed_over.value.get<std::string>().starts_with(refusal(next.key, declared.name, ""))) << passed_over.value;
            }
            before[argument.key] = good_value(argument.kind);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(page.client->viewing_conversation.get(), "");
    EXPECT_TRUE(page.platform.opened_urls().empty());
}
