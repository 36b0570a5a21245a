// SPDX-License-Identifier: MIT
#include "net/build_settings.hpp"

#include "net/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvale::net {
namespace {

// Compares the root certificates and the server origin that the program carries with the file and
// the text named by two macros.
TEST(BuildSettings, CarriedRootsAreTheConfiguredBundleByteForByte)
{
    std::ifstream file(QUORVALE_CA_BUNDLE_FILE, std::ios::binary);
    std::ostringstream bundle;
    bundle << file.rdbuf();

    // An unreadable file gives an empty text, which would equal an empty carried bundle, so the
    // test stops here before that can pass.
    ASSERT_FALSE(bundle.str().empty());
    EXPECT_EQ(carried_root_certificates(), bundle.str());
}

TEST(BuildSettings, ServerOriginIsTheConfiguredOne)
{
    EXPECT_EQ(server_origin(), QUORVALE_SERVER_ORIGIN_TEXT);
    EXPECT_FALSE(server_origin().ends_with('/'));
    // Every destination's origin is compared with it as the parser writes it.
    auto const parsed = parse_url(server_origin());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->origin(), server_origin());
}

}
}
