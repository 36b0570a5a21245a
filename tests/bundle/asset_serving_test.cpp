// SPDX-License-Identifier: MIT
#include "bundle/asset_server.hpp"
#include "bundle/content_type.hpp"
#include "bundle/security_policy.hpp"
#include "fixture_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorvale;
using namespace quorvale::bundle;

namespace {

// The origin the program serves its pages on.
constexpr std::string_view OWN_ORIGIN = "quorvale://localhost";

// Reads the source file from disk in binary mode, so served bytes are compared with the original
// and not with the embedded table. A file that cannot be opened gives an empty string, not an
// error.
std::string fixture_file(std::string const& path)
{
    std::ifstream in(std::string(FIXTURE_SITE) + path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Collects each matching value in order instead of stopping at the first, which lets a test notice
// a header sent twice as well as one left out. The name is matched with its exact case.
std::vector<std::string> header_values(platform::SchemeResponse const& response, std::string_view name)
{
    std::vector<std::string> values;
    for (auto const& header : response.headers) {
        if (header.name == name)
            values.push_back(header.value);
    }
    return values;
}

// Builds a hash in the form a content security policy expects: the raw digest in base64, inside
// single quotes. It is computed here with OpenSSL, independently of the hashes that the provider
// reports.
std::string sha256_source(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // A SHA-256 digest has 32 bytes, which become 44 base64 characters plus a terminating NUL, so
    // 64 bytes are enough. The returned length leaves out the NUL.
    unsigned char encoded[64];
    int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'";
}

AssetProvider fixture() { return AssetProvider(test::fixture_assets()); }

// One request and the answer it must get. The policy flag is kept apart from the content type
// because they can differ: /page.txt and the LICENSE file are served as text/html but carry no
// policy header.
struct ServeCase {
    char const* uri;
    char const* file;          // fixture file whose bytes are served
    char const* content_type;
    bool policy;               // a page: exactly one policy header
};

// The rows cover the lookup steps: an exact path, the path with .html added (/landing), the path
// as a folder with index.html (/docs), and finally the root /index.html for whatever is not found.
// Query, fragment and port do not affect the result, percent escapes are decoded, and backslashes,
// doubled slashes and "." segments are tidied up. An unknown path therefore yields status 200 with
// the root page, even when it ends in .mjs.
ServeCase const SERVE_CASES[] = {
    { .uri = "quorvale://localhost/", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/index", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/index/", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/index.html", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/landing", .file = "/landing.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/docs", .file = "/docs/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/art/", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/Index.html", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/no/such/file.mjs", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/../index.html", .file = "/index.html", .content_type = "text/html", .policy = true },
    { .uri = "quorvale://localhost/app.css?v=fluent-controls", .file = "/app.css", .content_type = "text/css", .policy = false },
    { .uri = "quorvale://localhost/app.mjs#top", .file = "/app.mjs", .content_type = "text/javascript", .policy = false },
    { .uri = "quorvale://localhost/app%2Emjs", .file = "/app.mjs", .content_type = "text/javascript", .policy = false },
    { .uri = "quorvale://localhost//art/./pic.png", .file = "/art/pic.png", .content_type = "image/png", .policy = false },
    { .uri = "quorvale://localhost/art\\pic.png", .file = "/art/pic.png", .content_type = "image/png", .policy = false },
    { .uri = "quorvale://localhost:8080/theme.js", .file = "/theme.js", .content_type = "text/javascript", .policy = false },
    { .uri = "quorvale://localhost/art/pic.webp", .file = "/art/pic.webp", .content_type = "image/webp", .policy = false },
    { .uri = "quorvale://localhost/brand/font.woff2", .file = "/brand/font.woff2", .content_type = "application/font-woff", .policy = false },
    { .uri = "quorvale://localhost/brand/OFL.txt", .file = "/brand/OFL.txt", .content_type = "text/plain", .policy = false },
    { .uri = "quorvale://localhost/brand/mark.svg", .file = "/brand/mark.svg", .content_type = "image/svg+xml", .policy = false },
    { .uri = "quorvale://localhost/icons/fluent/LICENSE", .file = "/icons/fluent/LICENSE", .content_type = "text/html", .policy = false },
    { .uri = "quorvale://localhost/data.json", .file = "/data.json", .content_type = "application/json", .policy = false },
    { .uri = "quorvale://localhost/odd%20name%20%C3%BC.txt", .file = "/odd name ü.txt", .content_type = "text/plain", .policy = false },
    // The signature wins over the extension.
    { .uri = "quorvale://localhost/page.txt", .file = "/page.txt", .content_type = "text/html", .policy = false },
};

}

TEST(AssetServing, ServesByTheLookupRules)
{
    auto const assets = fixture();
    for (auto const& c : SERVE_CASES) {
        SCOPED_TRACE(c.uri);
        auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, c.uri);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, fixture_file(c.file));
        // Comparing the whole list makes a duplicated header fail, not just a wrong value.
        EXPECT_EQ(header_values(response, "Content-Type"), std::vector<std::string> { c.content_type });
        EXPECT_EQ(header_values(response, "Access-Control-Allow-Origin"), std::vector<std::string> { "quorvale://localhost" });
        EXPECT_EQ(header_values(response, "Content-Security-Policy").size(), c.policy ? 1u : 0u);
        // The total rules out extra headers: content type and allowed origin make two, and a page
        // adds its policy as the third.
        EXPECT_EQ(response.headers.size(), c.policy ? 3u : 2u);
    }
}

// Works out the expected hashes from the fixture scripts on disk, then checks them twice: against
// the sources the provider lists for the page, and against the finished policy header.
TEST(AssetServing, PagePolicyCarriesTheScriptHashesOfTheServedBytes)
{
    auto const assets = fixture();
    std::vector<std::string> expected;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(FIXTURE_SITE)) {
        auto const ext = entry.path().extension();
        if (ext == ".js" || ext == ".mjs") {
            // Turns the file's location into a request path; generic_string gives forward slashes
            // whatever the platform's separator is.
            auto const path = "/" + std::filesystem::relative(entry.path(), FIXTURE_SITE).generic_string();
            auto const served = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, "quorvale://localhost" + path);
            // Must hold before hashing: a script that was not found would be answered with the
            // root page, and the hash would then be taken over the wrong bytes.
            ASSERT_EQ(served.body, fixture_file(path));
            expected.push_back(sha256_source(served.body));
        }
    }
    // Directory iteration has no fixed order, so the expected hashes are sorted. The provider's
    // list is compared as it comes, which means it has to be in sorted order already.
    std::ranges::sort(expected);
    ASSERT_EQ(expected.size(), 3u);

    std::vector<std::string> sources;
    for (auto const& source : assets.hash_sources("/index.html")) {
        EXPECT_EQ(source.kind, HashKind::Script);
        // The length follows from the format: 8 characters for the opening quote and "sha256-", 44
        // for the base64 digest and 1 for the closing quote make 53.
        EXPECT_EQ(source.text.size(), 53u);
        sources.emplace_back(source.text);
    }
    EXPECT_EQ(sources, expected);

    auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, "quorvale://localhost/");
    // The at() call throws if the header is missing, so the test fails there instead of reading
    // past an empty list.
    auto const policy = header_values(response, "Content-Security-Policy").at(0);
    std::string script_src = "script-src 'self'";
    for (auto const& s : expected)
        script_src += " " + s;
    // The full text is compared, so the order of the directives, their separators and the place of
    // the hashes after 'self' are all fixed.
    EXPECT_EQ(policy,
        "default-src 'self'; " + script_src + "; style-src 'self'; img-src 'self'; connect-src 'none'; "
        "base-uri 'none'; form-action 'none'; frame-src 'none'");
}

TEST(AssetServing, PagePolicyMergesSourcesIntoTheirDirectives)
{
    // The style source stands between two script sources to show that sources are grouped by kind
    // while keeping their order within it.
    HashSource const sources[] = { { HashKind::Script, "'sha256-a'" }, { HashKind::Style, "'sha256-b'" }, { HashKind::Script, "'sha256-c'" } };
    // Neither script-src nor style-src is configured here, so both are appended, each starting
    // with 'self' before its hashes. Uneven spacing and the loose semicolon are normalised on the
    // way.
    EXPECT_EQ(page_policy("default-src 'self' ;  img-src  'self'  data: ", sources),
        "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-a' 'sha256-c'; style-src 'self' 'sha256-b'");
    // Directives that exist are extended in place. 'self' is already in script-src and is not
    // repeated, while "style-src x" lacks it and gets it ahead of the hash.
    EXPECT_EQ(page_policy("script-src 'self' 'unsafe-eval'; style-src x", sources),
        "script-src 'self' 'unsafe-eval' 'sha256-a' 'sha256-c'; style-src x 'self' 'sha256-b'");
    // Without sources the policy stays as configured.
    EXPECT_EQ(page_policy(CONTENT_SECURITY_POLICY, {}), CONTENT_SECURITY_POLICY);
}

// get_asset matches the stored path literally. Tidying up the path and falling back to a page
// belong to serve_asset, so requests that succeed there can find nothing here.
TEST(AssetLookup, FindsExactlyTheEmbeddedPaths)
{
    auto const assets = fixture();
    auto const& table = test::fixture_assets();
    // A file added to or removed from the fixture site changes this count.
    EXPECT_EQ(table.entries.size(), 16u);
    for (auto const& entry : table.entries) {
        auto bytes = assets.get_asset(entry.path);
        ASSERT_TRUE(bytes) << entry.path;
        EXPECT_EQ(*bytes, fixture_file(std::string(entry.path)));
    }
    // Near misses: wrong case, no leading slash, a trailing slash, a folder, an empty path, a
    // trailing space and a parent segment.
    for (auto path : { "/Index.html", "index.html", "/index.html/", "/art", "/art/", "", "/", "/app.mjs ", "/../app.mjs" })
        EXPECT_FALSE(assets.get_asset(path)) << path;
}

// The key gets a leading slash, backslashes become slashes, and empty and "." segments disappear:
// "a//b/./c\d" turns into "/a/b/c/d". A ".." is kept as an ordinary segment and never resolved
// against the one before it, and empty input gives "/".
TEST(AssetKey, DropsEmptyAndDotSegmentsOnly)
{
    EXPECT_EQ(asset_key("index.html"), "/index.html");
    EXPECT_EQ(asset_key("a//b/./c\\d"), "/a/b/c/d");
    EXPECT_EQ(asset_key("a/../b"), "/a/../b");
    EXPECT_EQ(asset_key(""), "/");
}

// A recognised signature decides before the extension does, so PNG bytes named x.js are image/png.
// Without a signature the extension counts, and an unknown or absent extension gives text/html.
// The .svg extension is the exception: it stays image/svg+xml even over XML or PNG bytes.
TEST(ContentType, SniffsSignaturesThenTheExtension)
{
    struct Case {
        char const* path;
        std::string_view bytes;
        char const* type;
    };
    using namespace std::string_view_literals;
    // The HTML rows show that leading spaces are skipped, that the doctype may be in lower case,
    // and that the tag name has to end: "<html>" matches, while "<htmlx>" leaves the decision to
    // .txt.
    Case const cases[] = {
        { .path = "x.css", .bytes = "body{}", .type = "text/css" },
        { .path = "x.styl", .bytes = "a", .type = "text/css" },
        { .path = "x.csv", .bytes = "a,b", .type = "text/csv" },
        { .path = "x.ico", .bytes = "a", .type = "image/vnd.microsoft.icon" },
        { .path = "x.jsonld", .bytes = "{}", .type = "application/ld+json" },
        { .path = "x.bin", .bytes = "a", .type = "application/octet-stream" },
        { .path = "x.rtf", .bytes = "a", .type = "application/rtf" },
        { .path = "x.mp4", .bytes = "a", .type = "video/mp4" },
        { .path = "x.unknown", .bytes = "a", .type = "text/html" },
        { .path = "dir.d/LICENSE", .bytes = "MIT", .type = "text/html" },
        { .path = "x.js", .bytes = "\x89PNG\r\n\x1A\nrest"sv, .type = "image/png" },
        { .path = "x", .bytes = "\xFF\xD8\xFF\xE0"sv, .type = "image/jpeg" },
        { .path = "x", .bytes = "GIF89a", .type = "image/gif" },
        { .path = "x.css", .bytes = "wOFFxxxx", .type = "application/font-woff" },
        { .path = "x.txt", .bytes = "  <!doctype html><p>", .type = "text/html" },
        { .path = "x.txt", .bytes = "<html>", .type = "text/html" },
        { .path = "x.txt", .bytes = "<htmlx>", .type = "text/plain" },
        { .path = "x.txt", .bytes = "<?xml version='1.0'?>", .type = "text/xml" },
        { .path = "x.svg", .bytes = "<?xml version='1.0'?><svg/>", .type = "image/svg+xml" },
        { .path = "x.svg", .bytes = "\x89PNG\r\n\x1A\n"sv, .type = "image/svg+xml" },
        { .path = "x.mjs", .bytes = "export {}", .type = "text/javascript" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_type(c.path, c.bytes), c.type) << c.path << " " << c.bytes;
}

namespace {

// Makes a real Brotli stream for the hand-written tables. The check is an EXPECT because the
// ASSERT macros return without a value and cannot be used in a function that returns a string.
std::string compress(std::string const& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    // Used in both directions: the encoder reads the buffer's capacity from it and writes back the
    // length of the stream, to which the buffer is then cut.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table written by hand, so a test can damage its streams.
struct HandTable {
    std::string blob;
    std::vector<AssetEntry> entries;
    std::vector<std::int32_t> slots;
    AssetTable table;

    // Lays the streams end to end in one blob, records each one's offset and length, and fills the
    // hash slots that lookups go through. The streams are stored as given, without any check,
    // which is what lets damaged ones in.
    explicit HandTable(std::vector<std::pair<std::string, std::string>> files)
    {
        for (auto& [path, stream] : files) {
            entries.push_back({ path, blob.size(), stream.size() });
            blob += stream;
        }
        // Stable storage for the path views.
        m_paths.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            m_paths.push_back(files[i].first);
            // Until here the entry's path referred to the files parameter, which ends with the
            // constructor. The reserve above matters too: if m_paths grew while being filled, its
            // strings would move and earlier views would dangle.
            entries[i].path = m_paths.back();
        }
        // -1 marks an empty slot. The slot count is a power of two, so masking the hash with 63 is
        // the same as taking it modulo 64.
        slots.assign(64, -1);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto& slot = slots[asset_path_hash(entries[i].path, 0) & 63];
            // Collisions are not resolved here. If two paths fall into the same slot this check
            // fails, and one of the test's paths has to be renamed.
            EXPECT_EQ(slot, -1);
            slot = static_cast<std::int32_t>(i);
        }
        // Taken only after the last append, since a growing blob may move its buffer. The table
        // points into this object, so the object must outlive any provider using it and should not
        // be copied. The seed has to be the same 0 that was used to hash the paths above.
        table = AssetTable { .blob = reinterpret_cast<unsigned char const*>(blob.data()), .entries = entries, .slots = slots, .seed = 0 };
    }

private:
    std::vector<std::string> m_paths;
};

}

// Covers three kinds of damage: a stream cut short by three bytes, a complete stream followed by
// extra bytes, and bytes that are not Brotli at all. None may yield partial content; the request
// is answered with the root page as if the file did not exist.
TEST(AssetServing, DamagedStreamsCountAsAbsent)
{
    auto const page = std::string("<!DOCTYPE html><p>fallback</p>");
    auto const good = compress(page);
    auto const script = compress("export const x = 1;");
    HandTable hand({
        { "/index.html", good },
        { "/truncated.mjs", script.substr(0, script.size() - 3) },
        { "/trailing.mjs", script + "junk" },
        { "/garbage.mjs", "this is no brotli stream at all" },
    });
    AssetProvider const assets(hand.table);
    EXPECT_EQ(assets.get_asset("/index.html"), page);
    for (auto path : { "/truncated.mjs", "/trailing.mjs", "/garbage.mjs" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(assets.get_asset(path));
        auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, std::string("quorvale://localhost") + path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, page);
        // The type follows the requested path's bytes: the fallback page sniffs as HTML.
        EXPECT_EQ(header_values(response, "Content-Type"), std::vector<std::string> { "text/html" });
        // The fallback is a page even though a script was requested, so it has to carry the policy
        // as well.
        EXPECT_EQ(header_values(response, "Content-Security-Policy").size(), 1u);
    }
}

// Without an /index.html there is nothing to fall back on, so the answer is 404 and no policy is
// attached. A provider without a table answers the same way.
TEST(AssetServing, AnswersAnErrorWhenNothingCanBeServed)
{
    HandTable hand({ { "/app.mjs", compress("x") } });
    AssetProvider const assets(hand.table);
    auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, "quorvale://localhost/");
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(header_values(response, "Content-Security-Policy").empty());
    EXPECT_EQ(serve_asset(AssetProvider(), CONTENT_SECURITY_POLICY, OWN_ORIGIN, "quorvale://localhost/app.mjs").status, 404);
}

TEST(AssetServing, DecodesLargeFilesWhole)
{
    // Far more than the stored size: the decode buffer has to grow many times.
    std::string big(3 * 1024 * 1024, 'a');
    // Marker bytes break up the run of equal letters, so a lost, repeated or shifted block shows
    // in the comparison. They vary with the position: offset 0 gets 'b', 4099 gets 'f' (remainder
    // 4) and 8198 gets 'c' (remainder 1).
    for (std::size_t i = 0; i < big.size(); i += 4099)
        big[i] = static_cast<char>('b' + i % 7);
    HandTable hand({ { "/index.html", compress("<html>") }, { "/big.bin", compress(big) } });
    AssetProvider const assets(hand.table);
    auto const response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, "quorvale://localhost/big.bin");
    EXPECT_EQ(response.body, big);
    EXPECT_EQ(header_values(response, "Content-Type"), std::vector<std::string> { "application/octet-stream" });
}
