// SPDX-License-Identifier: MIT
#include "bundle/app_context.hpp"
#include "bundle/app_icon.hpp"
#include "fixture_assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

using namespace quorvale;
using namespace quorvale::bundle;

// Pins the literal values the context must hold, so a changed name, version, identifier or window
// size has to be changed here too. The closing check compares addresses rather than contents: a
// context serving an equal copy of the table would fail it.
TEST(AppContext, HoldsTheBuildTimeConfiguration)
{
    auto const context = create_app_context(AssetProvider(test::fixture_assets()));
    EXPECT_EQ(context.identity.product_name, "Quorvale Chat");
    EXPECT_EQ(context.identity.version, "0.4.0");
    // Text and parts are made from the one version of the build.
    auto const version = context.identity.semantic_version;
    // Wrapping the three parts in arrays checks them in one comparison. The outer parentheses are
    // needed because the preprocessor would split the macro's arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array { version.major, version.minor, version.patch }), (std::array<std::uint32_t, 3> { 0, 4, 0 }));
    EXPECT_EQ(context.package_info.version, "0.4.0");
    EXPECT_EQ(context.identity.identifier, "io.quorvale.chat");
    EXPECT_EQ(context.package_info.name, "Quorvale Chat");
    EXPECT_EQ(context.package_info.description, "Private Quorvale company chat");
    EXPECT_EQ(context.package_info.package_name, "quorvale-chat");
    ASSERT_EQ(context.windows.size(), 1u);
    auto const& main = context.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.width, 1100);
    EXPECT_EQ(main.height, 760);
    EXPECT_EQ(main.min_width, 420);
    EXPECT_EQ(main.min_height, 540);
    EXPECT_FALSE(main.create_automatically);
    EXPECT_FALSE(main.visible);
    EXPECT_EQ(context.content_security_policy, CONTENT_SECURITY_POLICY);
    EXPECT_TRUE(context.global_bridge);
    EXPECT_FALSE(context.tray_icon);
    // The provider handed in is the one the context serves.
    EXPECT_EQ(&context.assets.table(), &test::fixture_assets());

}

TEST(AppContext, DefaultWindowIconIsTheDesktopSizedApplicationIcon)
{
    // The provider passed in is default-constructed, yet an icon is expected, so the window icon
    // must not depend on the assets that the caller hands over.
    auto const context = create_app_context(AssetProvider());
    ASSERT_TRUE(context.default_window_icon);
    auto const& icon = *context.default_window_icon;
    EXPECT_EQ(icon.width, DESKTOP_ICON_SIZE);
    EXPECT_EQ(icon.height, DESKTOP_ICON_SIZE);
    // Four bytes per pixel, with alpha as the last one. This stops the test on a mismatch because
    // alpha_at indexes the buffer without a bounds check.
    ASSERT_EQ(icon.rgba.size(), std::size_t(icon.width) * icon.height * 4);
    // The page's logo, a ring: transparent corners and centre, an opaque
    // band on the way out from the centre.
    auto const alpha_at = [&](std::uint32_t x, std::uint32_t y) { return icon.rgba[(y * icon.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha_at(0, 0), 0);
    EXPECT_EQ(alpha_at(icon.width / 2, icon.height / 2), 0);
    // Multiplying before dividing keeps the integer arithmetic exact enough: at a width of 100
    // this reads x = 50 + 28 = 78 on the middle row.
    EXPECT_EQ(alpha_at(icon.width / 2 + icon.width * 28 / 100, icon.height / 2), 255);
}

TEST(AppIcon, PicksTheBestSizeOfTheGroup)
{
    AssetProvider const icons(embedded_icons());
    struct Case {
        std::uint32_t asked;
        std::uint32_t got;
    };
    // The rule is the smallest icon that is at least as large as asked, otherwise the largest
    // there is: 20 gives 24, 100 gives 128, and 512 falls back to 256.
    for (auto c : { Case { 16, 16 }, Case { 20, 24 }, Case { 48, 48 }, Case { 100, 128 }, Case { 512, 256 } }) {
        auto const icon = load_app_icon(icons, c.asked);
        ASSERT_TRUE(icon) << c.asked;
        EXPECT_EQ(icon->width, c.got) << c.asked;
    }
    // The application's icon sizes are all there.
    std::set<std::string_view> paths;
    for (auto const& entry : embedded_icons().entries)
        paths.insert(entry.path);
    for (auto path : { "/16x16.png", "/24x24.png", "/32x32.png", "/48x48.png", "/64x64.png", "/128x128.png", "/256x256.png" })
        EXPECT_TRUE(paths.contains(path)) << path;
    // A folder without icons gives none.
    EXPECT_FALSE(load_app_icon(AssetProvider(test::fixture_assets()), 48));
}

TEST(AppIcon, RefusesWhatIsNoPng)
{
    EXPECT_FALSE(decode_png(""));
    // The input begins with a complete PNG signature, so recognising the signature alone must not
    // be enough for an icon to come back.
    EXPECT_FALSE(decode_png("\x89PNG\r\n\x1A\n but then nothing"));
}
