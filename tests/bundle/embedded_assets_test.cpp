// SPDX-License-Identifier: MIT
// The front end as the program carries it: every file of assets/ is in the
// table byte for byte, and each of the files that the pages, their scripts
// and the style sheet name is served under its type.
#include "bundle/app_context.hpp"
#include "bundle/asset_server.hpp"
#include "bundle/security_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace quorvale;
using namespace quorvale::bundle;

namespace {

// The program serves its front end on this origin.
constexpr std::string_view OWN_ORIGIN = "quorvale://localhost";

// The path starts with a slash so that it can be appended both to the origin, to form the request,
// and to the assets folder, to find the source file.
struct Shipped {
    char const* path;
    char const* type;
};

// The shipped front end, with the type each file is served under.
Shipped const SHIPPED[] = {
    { "/app.css", "text/css" },
    { "/app.mjs", "text/javascript" },
    { "/art/amber-orbits.png", "image/png" },
    { "/art/chat-bubbles.webp", "image/webp" },
    { "/art/icons/chat.webp", "image/webp" },
    { "/art/icons/eclipse.webp", "image/webp" },
    { "/art/icons/invitation.webp", "image/webp" },
    { "/art/icons/people.webp", "image/webp" },
    { "/art/icons/signal.webp", "image/webp" },
    { "/art/icons/spiral.webp", "image/webp" },
    { "/art/satin/chat.webp", "image/webp" },
    { "/art/satin/eclipse.webp", "image/webp" },
    { "/art/satin/hero.webp", "image/webp" },
    { "/art/satin/invitation.webp", "image/webp" },
    { "/art/satin/logo.png", "image/png" },
    { "/art/satin/logo.webp", "image/webp" },
    { "/art/satin/people.webp", "image/webp" },
    { "/art/satin/signal.webp", "image/webp" },
    { "/art/satin/spiral.webp", "image/webp" },
    { "/brand/OFL.txt", "text/plain" },
    { "/brand/fraunces-latin-var.woff2", "application/font-woff" },
    { "/brand/logo-glass-angled.webp", "image/webp" },
    { "/brand/logo-glass.webp", "image/webp" },
    { "/brand/logo-mark.svg", "image/svg+xml" },
    { "/desktop-login.mjs", "text/javascript" },
    { "/events.mjs", "text/javascript" },
    { "/icons/fluent/LICENSE", "text/html" },
    { "/icons/fluent/pin-20-filled.svg", "image/svg+xml" },
    { "/icons/fluent/pin-20-regular.svg", "image/svg+xml" },
    { "/icons/fluent/reorder-20-regular.svg", "image/svg+xml" },
    { "/inbox-order.mjs", "text/javascript" },
    { "/index.html", "text/html" },
    { "/landing.html", "text/html" },
    { "/render.mjs", "text/javascript" },
    { "/session-state.mjs", "text/javascript" },
    { "/theme.js", "text/javascript" },
    { "/transport.mjs", "text/javascript" },
};

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as empty, which is why
// callers have to check for that themselves.
std::string file_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns the first header with exactly this name, or an empty string if there is none. The tests
// use emptiness to mean that the header was not sent.
std::string header(platform::SchemeResponse const& response, std::string_view name)
{
    auto found = std::ranges::find_if(response.headers, [&](auto const& h) { return h.name == name; });
    return found == response.headers.end() ? std::string() : found->value;
}

}

// Requests each listed file through serve_asset and compares the answer with the file on disk, so
// the table, the decoding and the choice of type are checked together.
TEST(EmbeddedAssets, ShipsTheWholeFrontEndWithEachFileUnderItsType)
{
    // Adding or removing a row also means adjusting this number, which keeps a row from being
    // dropped unnoticed.
    EXPECT_EQ(std::size(SHIPPED), 37u);
    AssetProvider const assets(embedded_assets());
    for (auto const& file : SHIPPED) {
        SCOPED_TRACE(file.path);
        auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, std::string(OWN_ORIGIN) + file.path);
        EXPECT_EQ(response.status, 200);
        auto const expected = file_bytes(std::string(ASSETS_DIR) + file.path);
        EXPECT_FALSE(expected.empty()) << "the file exists";
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of dumping whole
        // images or fonts.
        EXPECT_TRUE(response.body == expected) << response.body.size() << " bytes served for " << expected.size();
        EXPECT_EQ(header(response, "Content-Type"), file.type);
        // Pages are told by their .html ending and not by their type: /icons/fluent/LICENSE is
        // served as text/html but must come without a policy.
        bool const page = std::string_view(file.path).ends_with(".html");
        EXPECT_EQ(header(response, "Content-Security-Policy").empty(), !page);
    }
}

// Comparing the two sets finds mistakes in both directions: a file on disk that was not embedded,
// and an embedded entry whose file is gone. Using sets makes the order of the directory walk and
// of the table irrelevant.
TEST(EmbeddedAssets, TableHoldsExactlyTheFilesOfTheFolder)
{
    std::set<std::string> on_disk;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(ASSETS_DIR)) {
        // The recursive walk also reports folders, which have no entry of their own in the table.
        if (entry.is_regular_file())
            on_disk.insert("/" + std::filesystem::relative(entry.path(), ASSETS_DIR).generic_string());
    }
    std::set<std::string> embedded;
    for (auto const& entry : embedded_assets().entries)
        embedded.insert(std::string(entry.path));
    EXPECT_EQ(embedded, on_disk);
    // This goes one way only: each listed file must be embedded, but an embedded file needs no row
    // in the list to pass here.
    for (auto const& file : SHIPPED)
        EXPECT_TRUE(embedded.contains(file.path)) << file.path;
}

// Asks for both pages by name and for the second also without its extension, which has to reach
// the same page and so the same kind of policy.
TEST(EmbeddedAssets, BothPagesCarryThePolicyWithEveryScriptHash)
{
    AssetProvider const assets(embedded_assets());
    for (auto const* page : { "/index.html", "/landing.html", "/landing" }) {
        SCOPED_TRACE(page);
        auto const policy = header(serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, std::string(OWN_ORIGIN) + page), "Content-Security-Policy");
        // The sources listed for /landing.html are expected in the policy of /index.html as well,
        // so both pages must allow the same scripts.
        auto const hashes = assets.hash_sources("/landing.html");
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(hashes.empty());
        for (auto const& source : hashes)
            EXPECT_NE(policy.find(source.text), std::string::npos) << source.text;
    }
}
