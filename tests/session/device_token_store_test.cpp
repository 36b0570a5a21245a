// SPDX-License-Identifier: MIT
#include "platform/text/utf16.hpp"
#include "session/token/device_token_store.hpp"

#include "platform/fake/fake_vault.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvale::session {
namespace {

using platform::Credential;
using platform::Persistence;
using platform::fake::FakeVault;
using platform::fake::VaultOp;

// Tests the device token store against an in-memory vault, looking at both sides: what the store
// reads back, and the raw credential left in the vault. A token is kept as UTF-16LE text under one
// fixed target. Storing does not check the token's form; reading does, and yields nothing for
// content that is not a valid token, without deleting it. Tests therefore write through the store
// or plant a credential directly, then compare the two views.
std::vector<std::uint8_t> utf16le(std::string const& text)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(platform::text::append_utf16le(text, bytes));
    return bytes;
}

// 64 hex digits in both letter cases, the form that counts as a valid token.
std::string const VALID = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";

class DeviceTokenStoreTest : public ::testing::Test {
protected:
    // Bypasses the store, so a test can plant bytes that the store's own encoding would never
    // produce.
    void put_blob(std::vector<std::uint8_t> blob)
    {
        m_vault.put(Credential { .target = "device.io.quorvale.chat", .user_name = "device", .blob = std::move(blob) });
    }

    std::optional<std::string> read() const
    {
        auto token = m_store.read();
        if (!token)
            return std::nullopt;
        // Copied into a string because the token that the view comes from ends with this call.
        return std::string(token->view());
    }

    // Declared before the store, which is constructed from it, and so destroyed after it.
    FakeVault m_vault;
    DeviceTokenStore m_store { m_vault };
};

TEST_F(DeviceTokenStoreTest, StoredRecordAddressesTheOneEntry)
{
    ASSERT_EQ(VALID.size(), 64u);
    m_store.store(VALID);
    auto const stored = m_vault.stored("device.io.quorvale.chat");
    ASSERT_TRUE(stored);
    EXPECT_EQ(m_vault.all().size(), 1u);
    EXPECT_EQ(stored->user_name, "device");
    EXPECT_EQ(stored->alias, "");
    EXPECT_EQ(stored->comment, "");
    EXPECT_EQ(stored->persist, Persistence::Enterprise);
    EXPECT_EQ(stored->blob, utf16le(VALID));
    // 64 digits are 64 code units of two bytes each.
    EXPECT_EQ(stored->blob.size(), 128u);
    EXPECT_EQ(read(), VALID);
}

TEST_F(DeviceTokenStoreTest, NothingStored)
{
    EXPECT_EQ(read(), std::nullopt);
    // Removing an absent entry must be harmless and must not create one.
    m_store.remove();
    EXPECT_TRUE(m_vault.all().empty());
}

TEST_F(DeviceTokenStoreTest, UpperCaseReadsBackUnchanged)
{
    std::string const upper(64, 'F');
    m_store.store(upper);
    EXPECT_EQ(read(), upper);
}

TEST_F(DeviceTokenStoreTest, InvalidContentReadsAsNoneAndStays)
{
    std::string const hex = VALID;
    // Each case misses the valid form by little: one digit too few or too many, a wrong last
    // character, or a length that is 64 only in bytes or only in characters.
    std::string const cases[] = {
        hex.substr(0, 63),
        hex + "a",
        hex.substr(0, 63) + " ",
        hex.substr(0, 63) + "g",
        hex.substr(0, 62) + "\xC3\xA9",  // 64 bytes, one non-ASCII letter
        hex.substr(0, 63) + "\xC3\xA9",  // 64 characters, 65 bytes
        "",
    };
    for (auto const& text : cases) {
        m_store.store(text);
        ASSERT_TRUE(m_vault.stored("device.io.quorvale.chat")) << text;
        EXPECT_EQ(read(), std::nullopt) << text;
        EXPECT_EQ(m_vault.stored("device.io.quorvale.chat")->blob, utf16le(text)) << "left in place: " << text;
    }
    // Reading bad content must not clean it up behind the caller's back.
    EXPECT_EQ(m_vault.calls(VaultOp::Remove), 0);
}

TEST_F(DeviceTokenStoreTest, EmptyTextIsAnEmptyBlob)
{
    m_store.store("");
    auto const stored = m_vault.stored("device.io.quorvale.chat");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->blob.empty());
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(DeviceTokenStoreTest, BlobLimitInCodeUnits)
{
    m_store.store(VALID);
    // One unit over the limit of 1280, so the write has no effect.
    m_store.store(std::string(1281, 'a'));
    EXPECT_EQ(read(), VALID) << "a text over the limit leaves the earlier credential";

    // 1280 code units from 640 letters outside the BMP (surrogate pairs).
    std::string pairs;
    for (int i = 0; i < 640; ++i)
        pairs += "\xF0\x9F\x98\x80";
    m_store.store(pairs);
    // 640 letters of two code units each make 1280 units, or 2560 bytes, exactly at the limit.
    EXPECT_EQ(m_vault.stored("device.io.quorvale.chat")->blob.size(), 2560u);
    // The extra letter would make 1281 units; the unchanged size shows that the earlier blob
    // stayed.
    m_store.store(pairs + "a");
    EXPECT_EQ(m_vault.stored("device.io.quorvale.chat")->blob.size(), 2560u);

    m_store.store(std::string(1280, 'b'));
    EXPECT_EQ(m_vault.stored("device.io.quorvale.chat")->blob, utf16le(std::string(1280, 'b')));
}

TEST_F(DeviceTokenStoreTest, UndecodableBlobReadsAsNone)
{
    // 129 bytes cannot be split into whole code units.
    auto odd = utf16le(VALID);
    odd.push_back('a');
    put_blob(odd);
    EXPECT_EQ(read(), std::nullopt);

    // 63 digits and a lone high surrogate make 64 units, so the blob has the right length and only
    // the decoding can reject it.
    auto lone = utf16le(VALID.substr(0, 63));
    lone.push_back(0x3D);
    lone.push_back(0xD8);
    put_blob(lone);
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(m_vault.stored("device.io.quorvale.chat"));
}

TEST_F(DeviceTokenStoreTest, RewriteKeepsUserAliasAndComment)
{
    // Every field but the target differs from what the store writes for a new entry, so the checks
    // below show which ones survive a rewrite. Only the blob and the persistence are replaced.
    m_vault.put(Credential {
        .target = "device.io.quorvale.chat",
        .user_name = "someone",
        .blob = utf16le(VALID),
        .alias = "an alias",
        .comment = "a comment",
        .persist = Persistence::Session,
    });
    std::string const next(64, 'c');
    m_store.store(next);
    auto const stored = m_vault.stored("device.io.quorvale.chat");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user_name, "someone");
    EXPECT_EQ(stored->alias, "an alias");
    EXPECT_EQ(stored->comment, "a comment");
    EXPECT_EQ(stored->persist, Persistence::Enterprise);
    EXPECT_EQ(read(), next);
}

TEST_F(DeviceTokenStoreTest, SecondStoreWinsAndDeleteClears)
{
    m_store.store(VALID);
    std::string const second(64, '7');
    m_store.store(second);
    EXPECT_EQ(read(), second);
    m_store.remove();
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(m_vault.all().empty());
}

TEST_F(DeviceTokenStoreTest, EveryVaultFailureIsSilent)
{
    m_store.store(VALID);

    // The valid token is still in the vault, but a read failure looks the same as no token.
    m_vault.fail(VaultOp::Read);
    EXPECT_EQ(read(), std::nullopt);
    // With the old record unreadable the rewrite falls back to the defaults.
    m_store.store(std::string(64, 'd'));
    // Failures are cleared before each check, so that the read shows what the vault really holds.
    m_vault.clear_failures();
    EXPECT_EQ(read(), std::string(64, 'd'));

    m_vault.fail(VaultOp::Write);
    m_store.store(VALID);
    m_vault.clear_failures();
    // The failed write leaves the token of the previous step, not VALID.
    EXPECT_EQ(read(), std::string(64, 'd'));

    m_vault.fail(VaultOp::Remove);
    m_store.remove();
    m_vault.clear_failures();
    EXPECT_EQ(read(), std::string(64, 'd'));
}

TEST(DeviceToken, Validity)
{
    EXPECT_TRUE(is_valid_device_token(VALID));
    EXPECT_FALSE(is_valid_device_token(VALID.substr(1)));
    EXPECT_FALSE(is_valid_device_token(VALID + "0"));
    // The length is right here, so only the 'G', the first letter past the hex digits, makes it
    // invalid.
    EXPECT_FALSE(is_valid_device_token(std::string(63, 'a') + "G"));
}

}
}
