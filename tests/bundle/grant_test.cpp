// SPDX-License-Identifier: MIT
#include "bundle/app_grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvale::bundle;

// Walks the whole grant, so an allowed command that the catalogue lacks, or one not limited to the
// program's own origin, fails.
TEST(AppGrant, AllowsOnlyCommandsTheShellImplements)
{
    for (auto const& entry : APP_GRANT.allowed) {
        EXPECT_NE(std::ranges::find(PERMISSION_CATALOGUE.commands, entry.command), PERMISSION_CATALOGUE.commands.end()) << entry.command;
        EXPECT_TRUE(entry.own_origin_only);
    }
}
