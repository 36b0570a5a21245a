// SPDX-License-Identifier: MIT
#include "bridge/bridge_names.hpp"
#include "bridge/page_script.hpp"

#include <gtest/gtest.h>

using namespace quorvale;

TEST(PageScript, IsTheScriptFileWithTheNamesFilledIn)
{
    auto const script = bridge::page_script();
    ASSERT_FALSE(script.empty());
    // The whole file, up to its last line, without the byte that ends it in memory.
    EXPECT_TRUE(script.starts_with("// SPDX-License-Identifier: MIT\n"));
    EXPECT_TRUE(script.ends_with("})();\n"));
    EXPECT_EQ(script.find('\0'), std::string_view::npos);
    EXPECT_NE(script.find("const CHANNEL = '" + std::string(bridge::MESSAGE_CHANNEL) + "';"), std::string_view::npos);
    EXPECT_NE(script.find("const DELIVER = '" + std::string(bridge::DELIVER_FUNCTION) + "';"), std::string_view::npos);
    EXPECT_NE(script.find("'__SHELL__'"), std::string_view::npos);
    // Nothing was left unfilled.
    EXPECT_EQ(script.find('@'), std::string_view::npos);
}
