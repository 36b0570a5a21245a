// SPDX-License-Identifier: MIT
// What every vault does, the desktop's Secret Service and the in-memory
// one alike: the same cases run against both.
#pragma once

#include "platform/vault.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvale::platform::contract {

inline std::optional<std::string> read_secret(Vault& vault, VaultAccount account)
{
    std::string secret;
    if (!vault.read(account, secret))
        return std::nullopt;
    return secret;
}

// `service` names accounts that no other test uses.
inline void expect_vault_contract(Vault& vault, std::string const& service)
{
    std::string const other_service = service + ".other";
    VaultAccount const first { .service = service, .name = "first" };
    VaultAccount const second { .service = service, .name = "second" };
    VaultAccount const elsewhere { .service = other_service, .name = "first" };

    // Nothing stored: the buffer keeps what it held.
    std::string buffer = "held";
    auto const missing = vault.read(first, buffer);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(buffer, "held");
    auto const nothing_to_remove = vault.remove(first);
    ASSERT_FALSE(nothing_to_remove);
    EXPECT_EQ(nothing_to_remove.error().kind, ErrorKind::NotFound);

    // Text of every kind comes back as it went in, after what the buffer held.
    std::string const text = std::string("Az\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 a\0b", 15);
    ASSERT_TRUE(vault.write(first, text));
    ASSERT_TRUE(vault.read(first, buffer));
    EXPECT_EQ(buffer, "held" + text);

    // Each account has a secret of its own, by name and by service.
    EXPECT_EQ(read_secret(vault, second), std::nullopt);
    EXPECT_EQ(read_secret(vault, elsewhere), std::nullopt);
    ASSERT_TRUE(vault.write(second, "two"));
    ASSERT_TRUE(vault.write(elsewhere, "three"));
    EXPECT_EQ(read_secret(vault, first), text);
    EXPECT_EQ(read_secret(vault, second), "two");
    EXPECT_EQ(read_secret(vault, elsewhere), "three");

    // A write replaces; the empty text is a secret like any other.
    ASSERT_TRUE(vault.write(first, ""));
    EXPECT_EQ(read_secret(vault, first), "");

    // The most the store holds, in UTF-16 code units: 640 letters outside
    // the Basic Multilingual Plane are 1280 units, one more letter is too
    // many, and so are 1281 ASCII letters. A refused write keeps the secret.
    std::string pairs;
    for (std::size_t i = 0; i < MAX_SECRET_UTF16_UNITS / 2; ++i)
        pairs += "\xF0\x9F\x98\x80";
    ASSERT_TRUE(vault.write(first, pairs));
    EXPECT_EQ(read_secret(vault, first), pairs);
    for (auto const& too_long : { pairs + "a", std::string(MAX_SECRET_UTF16_UNITS + 1, 'a') }) {
        auto const refused = vault.write(first, too_long);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::TooLong);
        EXPECT_EQ(read_secret(vault, first), pairs);
    }
    ASSERT_TRUE(vault.write(first, std::string(MAX_SECRET_UTF16_UNITS, 'b')));
    EXPECT_EQ(read_secret(vault, first), std::string(MAX_SECRET_UTF16_UNITS, 'b'));

    // Bytes that are not UTF-8 are no text to keep.
    for (std::string const not_text : { "ab\xFF", "\xED\xA0\x80", "\xC0\xAF", "\xE2\x82" }) {
        auto const refused = vault.write(first, not_text);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(read_secret(vault, first), std::string(MAX_SECRET_UTF16_UNITS, 'b'));
    }

    // A removed secret is gone; the other accounts keep theirs.
    ASSERT_TRUE(vault.remove(first));
    EXPECT_EQ(read_secret(vault, first), std::nullopt);
    auto const removed_twice = vault.remove(first);
    ASSERT_FALSE(removed_twice);
    EXPECT_EQ(removed_twice.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(read_secret(vault, second), "two");
    EXPECT_TRUE(vault.remove(second));
    EXPECT_TRUE(vault.remove(elsewhere));
}

}
