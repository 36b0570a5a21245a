// SPDX-License-Identifier: MIT
#include "session/token/device_token_store.hpp"

#include "platform/fake/fake_vault.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::session {
namespace {

using platform::fake::FakeVault;
using platform::fake::VaultOp;

// Exercises the device token store on top of a fake vault that can be inspected, filled and made
// to fail. The store writes whatever text it is given, up to a size limit, and the check for 64
// hexadecimal digits happens on reading, so a bad record reads as no token but is not deleted.
// Failures never reach the caller; the tests see them only by looking into the vault or reading
// again. Each test gets its own vault and store.
std::string const VALID = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";

// The one account the token is kept under. The record this becomes in the
// Secret Service is checked byte for byte in keyring_record_test.cpp.
platform::VaultAccount const DEVICE { .service = "io.quorvale.chat", .name = "device" };

class DeviceTokenStoreTest : public ::testing::Test {
protected:
    // Turns the store's token into a plain optional string that can be compared with expected
    // text. The copy is made while the token is still alive, since the view only points into it.
    std::optional<std::string> read() const
    {
        auto token = m_store.read();
        if (!token)
            return std::nullopt;
        return std::string(token->view());
    }

    // Declared before the store, because members are initialised in order and the store is built
    // from this vault.
    FakeVault m_vault;
    DeviceTokenStore m_store { m_vault };
};

TEST_F(DeviceTokenStoreTest, StoredRecordAddressesTheOneEntry)
{
    ASSERT_EQ(VALID.size(), 64u);
    m_store.store(VALID);
    EXPECT_EQ(m_vault.all().size(), 1u);
    EXPECT_EQ(m_vault.stored(DEVICE), VALID);
    EXPECT_EQ(read(), VALID);
}

TEST_F(DeviceTokenStoreTest, NothingStored)
{
    EXPECT_EQ(read(), std::nullopt);
    // Removing what is not there must pass quietly and create nothing.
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
        // Storing does not check the text, which is how these invalid records get into the vault;
        // the assertion after it confirms that each one arrived.
        m_store.store(text);
        ASSERT_TRUE(m_vault.stored(DEVICE)) << text;
        EXPECT_EQ(read(), std::nullopt) << text;
        EXPECT_EQ(m_vault.stored(DEVICE), text) << "left in place: " << text;
    }
    // Counted over all the cases above: rejecting a record on read must never turn into deleting
    // it.
    EXPECT_EQ(m_vault.calls(VaultOp::Remove), 0);
}

TEST_F(DeviceTokenStoreTest, EmptyTextIsAnEmptyBlob)
{
    m_store.store("");
    // An entry with empty text differs from no entry at all in the vault, though both read as no
    // token.
    auto const stored = m_vault.stored(DEVICE);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(DeviceTokenStoreTest, BlobLimitInCodeUnits)
{
    m_store.store(VALID);
    // One code unit over the limit of 1280, so the write is refused and the valid token stays
    // readable.
    m_store.store(std::string(1281, 'a'));
    EXPECT_EQ(read(), VALID) << "a text over the limit leaves the earlier credential";

    // 1280 code units from 640 letters outside the BMP (surrogate pairs).
    std::string pairs;
    // Each letter is 4 bytes in UTF-8 but 2 units in UTF-16, so the text has 2560 bytes and 1280
    // units. A limit counted in UTF-8 bytes or in letters would fail here or at the next store.
    for (int i = 0; i < 640; ++i)
        pairs += "\xF0\x9F\x98\x80";
    m_store.store(pairs);
    EXPECT_EQ(m_vault.stored(DEVICE), pairs);
    m_store.store(pairs + "a");
    EXPECT_EQ(m_vault.stored(DEVICE), pairs);

    m_store.store(std::string(1280, 'b'));
    EXPECT_EQ(m_vault.stored(DEVICE), std::string(1280, 'b'));
}

TEST_F(DeviceTokenStoreTest, UndecodableBlobReadsAsNone)
{
    // What a record that is no text (an odd byte count, an unpaired
    // surrogate) gives: a read that fails, while the record stays.
    m_vault.put(DEVICE, VALID);
    m_vault.fail(VaultOp::Read, Error { ErrorKind::Invalid, "no UTF-16 text" });
    EXPECT_EQ(read(), std::nullopt);
    m_vault.clear_failures();
    EXPECT_TRUE(m_vault.stored(DEVICE));
    EXPECT_EQ(m_vault.calls(VaultOp::Remove), 0);

    // Bytes that another writer left and that are no UTF-8 are no token.
    m_vault.put(DEVICE, VALID.substr(0, 63) + "\xFF");
    // The record is 64 bytes long, so its length alone does not rule it out.
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(m_vault.stored(DEVICE));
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

    m_vault.fail(VaultOp::Read);
    EXPECT_EQ(read(), std::nullopt);
    // A store does not depend on reading what was there.
    m_store.store(std::string(64, 'd'));
    m_vault.clear_failures();
    // The store made while reads were failing did take effect; it shows only once reading works
    // again.
    EXPECT_EQ(read(), std::string(64, 'd'));

    m_vault.fail(VaultOp::Write);
    m_store.store(VALID);
    m_vault.clear_failures();
    // A failed write leaves the earlier token whole, neither cleared nor half replaced.
    EXPECT_EQ(read(), std::string(64, 'd'));

    m_vault.fail(VaultOp::Remove);
    m_store.remove();
    m_vault.clear_failures();
    // After a failed removal the token is still there, and the caller was not told.
    EXPECT_EQ(read(), std::string(64, 'd'));
}

TEST(DeviceToken, Validity)
{
    EXPECT_TRUE(is_valid_device_token(VALID));
    // 63 digits, then 65, then the right length with G, the first letter past the hexadecimal
    // range.
    EXPECT_FALSE(is_valid_device_token(VALID.substr(1)));
    EXPECT_FALSE(is_valid_device_token(VALID + "0"));
    EXPECT_FALSE(is_valid_device_token(std::string(63, 'a') + "G"));
}

TEST(DeviceToken, TheAccountIsDeviceOfTheApplication)
{
    // Spelled out as literals because existing records are found by these names; a changed name
    // would leave stored tokens behind.
    EXPECT_EQ(device_token_account().service, "io.quorvale.chat");
    EXPECT_EQ(device_token_account().name, "device");
}

}
}
