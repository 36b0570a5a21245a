// SPDX-License-Identifier: MIT
#include "session/secret_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::session {
namespace {

// Grows a secret to 3 + 100 * 10 = 1003 characters, then moves and releases it, checking that each
// hand-over and the final wipe leave the source empty.
TEST(SecretString, GrowsAndHandsOver)
{
    SecretString secret("abc");
    for (int i = 0; i < 100; ++i)
        secret.append("0123456789");
    EXPECT_EQ(secret.size(), 1003u);
    SecretString moved(std::move(secret));
    EXPECT_TRUE(secret.empty());
    std::string plain = moved.release();
    EXPECT_EQ(plain.size(), 1003u);
    EXPECT_TRUE(moved.empty());
    wipe(plain);
    EXPECT_TRUE(plain.empty());
}

}
}
