// SPDX-License-Identifier: MIT
#include "base64url_decode.hpp"

#include "net/base64url.hpp"
#include "net/reason_phrase.hpp"
#include "session/sign_in/pkce.hpp"
#include "session/sign_in/sign_in_handoff.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace quorvale::session {
namespace {

using net::base64url_encode;
using net::reason_phrase;
using net::status_text;

// Checks the small pure values the sign-in is built from, against fixed texts and published
// vectors. A random hexadecimal token is the kind of text that gets hashed into a challenge, the
// challenge goes with a port and a state into compact JSON, and that JSON travels
// base64url-encoded in a URL fragment. The tests follow that path with fixed inputs, so a change
// in any spelling shows up as a literal mismatch. Status texts are checked separately, and the
// tests share no state.
TEST(Base64Url, EncodesWithoutPaddingInTheUrlAlphabet)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The RFC 4648 vectors, with the padding dropped, and bytes that use the
    // two characters in which the URL alphabet differs.
    for (auto const& c : {
             Case { "", "" },
             Case { "f", "Zg" },
             Case { "fo", "Zm8" },
             Case { "foo", "Zm9v" },
             Case { "foob", "Zm9vYg" },
             Case { "fooba", "Zm9vYmE" },
             Case { "foobar", "Zm9vYmFy" },
             Case { "\xfb\xff\xbf", "-_-_" },
             Case { std::string("\x00\x00", 2), "AAA" },
         }) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text) << c.text;
    }
}

TEST(Pkce, ChallengeIsTheS256FormOfTheVerifier)
{
    // The worked example of RFC 7636, appendix B.
    EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // A SHA-256 digest is 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters
    // once the padding is dropped.
    auto const challenge = s256_challenge(std::string(64, 'a'));
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_TRUE(std::ranges::all_of(challenge, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }));
}

TEST(Pkce, RandomTokenIsSixtyFourLowerCaseDigitsWithLeadingZerosKept)
{
    // Fills byte i with i * 8, so the 32 bytes run from 0x00 to 0xf8. The first two, 00 and 08,
    // lose digits if a byte is printed without zero padding.
    RandomSource const counting = [](std::span<unsigned char> bytes) -> Result<> {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 8);
        return {};
    };
    auto const token = random_hex_token(counting);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->view(), "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");

    auto const real = random_hex_token(system_random);
    auto const other = random_hex_token(system_random);
    ASSERT_TRUE(real && other);
    EXPECT_EQ(real->size(), 64u);
    EXPECT_TRUE(std::ranges::all_of(real->view(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    // Two draws of 256 random bits practically never match, so equal tokens mean the source is not
    // being read afresh.
    EXPECT_NE(real->view(), other->view());
}

TEST(Pkce, FailedRandomSourceGivesNoToken)
{
    EXPECT_FALSE(random_hex_token([](std::span<unsigned char>) -> Result<> { return fail(ErrorKind::Unavailable, "the source failed"); }));
    // A null source has to end in the same empty result as a failing one, without being called.
    EXPECT_FALSE(random_hex_token(nullptr));
}

TEST(SignInHandoff, FragmentCarriesCompactJsonInBase64Url)
{
    SignInHandoff const handoff {
        .challenge = s256_challenge(std::string(64, '7')),
        .port = 53124,
        .state = std::string(64, 'c'),
    };
    auto const json = handoff_json(handoff);
    // Compared as text, not as parsed JSON: key order, the absence of spaces and the unquoted port
    // are all part of the expected form.
    EXPECT_EQ(json, "{\"challenge\":\"" + handoff.challenge + "\",\"port\":53124,\"state\":\"" + handoff.state + "\"}");

    auto const url = handoff_url("https://chat.example.com", handoff);
    std::string_view const prefix = "https://chat.example.com/#desktop=";
    ASSERT_TRUE(url.starts_with(prefix));
    auto const text = std::string_view(url).substr(prefix.size());
    EXPECT_EQ(text.find('='), std::string_view::npos);
    // A last group of one character would carry only 6 bits, less than a byte, so no unpadded
    // base64 text has this length.
    EXPECT_NE(text.size() % 4, 1u);
    // Three bytes become four characters, and a rest of one or two bytes becomes two or three.
    // Here the JSON is 147 bytes, which gives 49 full groups and 196 characters.
    EXPECT_EQ(text.size(), 4 * (json.size() / 3) + (json.size() % 3 == 0 ? 0 : json.size() % 3 + 1));
    EXPECT_EQ(test::base64url_decode(text), json);

    // Every port from the lowest the page accepts keeps being a JSON number.
    for (std::uint16_t port : { 1024, 65535 }) {
        auto const decoded = nlohmann::ordered_json::parse(handoff_json({ .challenge = "c", .port = port, .state = "s" }));
        EXPECT_TRUE(decoded.at("port").is_number_integer());
        // 65535 is the largest 16-bit value; it would come back negative if the port passed
        // through a signed 16-bit type.
        EXPECT_EQ(decoded.at("port"), port);
    }
}

TEST(StatusLine, NamesKnownCodesAndMarksUnknownOnes)
{
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(203), "203 Non Authoritative Information");
    EXPECT_EQ(status_text(302), "302 Found");
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(511), "511 Network Authentication Required");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
    EXPECT_EQ(status_text(306), "306 <unknown status code>");
    EXPECT_EQ(status_text(0), "0 <unknown status code>");
    int named = 0;
    for (int code = 0; code < 1000; ++code)
        named += !reason_phrase(static_cast<std::uint16_t>(code)).empty();
    // Pins the size of the whole phrase table over codes 0 to 999, so adding or dropping a phrase
    // means changing this number too.
    EXPECT_EQ(named, 62);
}

}
}
