// SPDX-License-Identifier: MIT
// The device token in the real Secret Service of a private D-Bus session.
// CTest runs this binary twice inside one desktop: first every case, then only
// the restart check, which must find the token the first run left behind.
#include "session/token/device_token_store.hpp"

#include "secret_items.hpp"

#include "platform/gtk/secret_vault.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvale::session {
namespace {

std::string const FIRST = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
std::string const LAST(64, 'e');

std::optional<std::string> read_with_a_fresh_vault()
{
    platform::gtk::SecretVault vault;
    auto token = DeviceTokenStore(vault).read();
    return token ? std::optional<std::string>(token->view()) : std::nullopt;
}

// The record as another client of the Secret Service reads it.
std::optional<test::StoredItem> stored_record()
{
    auto items = test::secret_items("device.io.quorvale.chat");
    EXPECT_LE(items.size(), 1u);
    return items.empty() ? std::nullopt : std::optional(items.front());
}

TEST(Keyring, StoreReadRewriteDelete)
{
    platform::gtk::SecretVault vault;
    DeviceTokenStore const tokens(vault);
    tokens.remove();
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);

    tokens.store(FIRST);
    EXPECT_EQ(read_with_a_fresh_vault(), FIRST);
    auto const record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->attributes.at("user_name"), "device");
    EXPECT_EQ(record->secret.size(), 128u);
    EXPECT_EQ(record->secret[0], '0');
    EXPECT_EQ(record->secret[1], 0);

    // A rewrite keeps what another writer put in the record, blob aside.
    auto changed = record->attributes;
    changed["user_name"] = "someone";
    changed["comment"] = "kept";
    test::clear_secret_items("device.io.quorvale.chat");
    ASSERT_EQ(test::store_with_secret_tool(record->label, changed, record->secret), 0);
    tokens.store(LAST);
    auto const rewritten = stored_record();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->attributes.at("user_name"), "someone");
    EXPECT_EQ(rewritten->attributes.at("comment"), "kept");
    EXPECT_EQ(read_with_a_fresh_vault(), LAST);

    // An empty text is an empty blob, which reads as no token; the earlier
    // token must not survive it.
    tokens.store("");
    auto const empty = stored_record();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->secret.empty());
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);

    tokens.store("not a token");
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);
    EXPECT_TRUE(stored_record()) << "a rejected token stays stored";

    tokens.remove();
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);
    tokens.remove();
}

TEST(KeyringRestart, StoresForTheNextStart)
{
    platform::gtk::SecretVault vault;
    DeviceTokenStore(vault).store(FIRST);
    EXPECT_EQ(read_with_a_fresh_vault(), FIRST);
}

TEST(KeyringRestart, ReadsWhatTheLastStartStored)
{
    EXPECT_EQ(read_with_a_fresh_vault(), FIRST);
}

}
}
