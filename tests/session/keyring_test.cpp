// SPDX-License-Identifier: MIT
// The device token in the real Secret Service of a private D-Bus session.
// CTest runs this binary twice inside one desktop: first every case, then only
// the restart check, which must find the token the first run left behind.
#include "session/token/device_token_store.hpp"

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

TEST(Keyring, StoreReadRewriteDelete)
{
    platform::gtk::SecretVault vault;
    DeviceTokenStore const tokens(vault);
    tokens.remove();
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);

    tokens.store(FIRST);
    EXPECT_EQ(read_with_a_fresh_vault(), FIRST);
    auto const record = vault.read(device_token_target());
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->user_name, "device");
    EXPECT_EQ(record->blob.size(), 128u);
    EXPECT_EQ(record->blob[0], '0');
    EXPECT_EQ(record->blob[1], 0);

    // A rewrite keeps what another writer put in the record, blob aside.
    auto changed = *record;
    changed.user_name = "someone";
    changed.comment = "kept";
    ASSERT_TRUE(vault.write(changed));
    tokens.store(LAST);
    auto const rewritten = vault.read(device_token_target());
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->user_name, "someone");
    EXPECT_EQ(rewritten->comment, "kept");
    EXPECT_EQ(read_with_a_fresh_vault(), LAST);

    // An empty text is an empty blob, which reads as no token; the earlier
    // token must not survive it.
    tokens.store("");
    auto const empty = vault.read(device_token_target());
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->blob.empty());
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);

    tokens.store("not a token");
    EXPECT_EQ(read_with_a_fresh_vault(), std::nullopt);
    EXPECT_TRUE(vault.read(device_token_target())) << "a rejected token stays stored";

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
