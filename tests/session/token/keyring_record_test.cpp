// SPDX-License-Identifier: MIT
// The device token's record in the real Secret Service, byte for byte: what
// a store leaves there, read back by another client, and records that an
// earlier start (or another writer) left, read and rewritten by this one.
// Installations keep their sign-in only while this form stays the same.
#include "secret_items.hpp"

#include "platform/gtk/secret_vault.hpp"
#include "session/token/device_token_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::session {
namespace {

using test::StoredItem;
using test::secret_items;
using test::store_with_secret_tool;
using test::utf16le_of;

// Runs the device token store over the real Secret Service vault and compares the resulting items
// with exact attributes, labels and bytes. Tokens are written and read through the store, while
// separate helpers list the items or plant records as another writer would, so a mistake made
// alike in the store's writing and reading still shows. All tests work on the same target, which
// the fixture clears before and after each one. They therefore must not run side by side against
// one service, and any record already under that target is lost.
std::string const TARGET = "device.io.quorvale.chat";
std::string const SCHEMA = "io.quorvale.chat.Credential";
std::string const FIRST = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
std::u16string const FIRST16 = u"00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
std::string const NEXT(64, 'c');

// The attributes of the record that every start of the program has written.
std::map<std::string, std::string> record_attributes(std::string const& user = "device", std::string const& alias = "", std::string const& comment = "", std::string const& persist = "enterprise")
{
    // The defaults describe a freshly written record. The schema and target stay fixed because
    // they identify the record, while the other four can be varied to imitate another writer.
    return {
        { "xdg:schema", SCHEMA },
        { "target", TARGET },
        { "user_name", user },
        { "alias", alias },
        { "comment", comment },
        { "persist", persist },
    };
}

std::optional<std::string> read_token()
{
    // A new vault for every call, as after a restart, so the token has to come from the service
    // and not from an object kept since the store.
    platform::gtk::SecretVault vault;
    auto token = DeviceTokenStore(vault).read();
    return token ? std::optional<std::string>(token->view()) : std::nullopt;
}

void store_token(std::string const& text)
{
    platform::gtk::SecretVault vault;
    DeviceTokenStore(vault).store(text);
}

// Fetches the single item under the target and records a failure if there are none or several. It
// uses EXPECT because ASSERT cannot be used in a function that returns a value. With no item it
// returns an empty one, so the caller's comparisons fail instead of reading the front of an empty
// list.
StoredItem the_one_item()
{
    auto items = secret_items(TARGET);
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? StoredItem {} : items.front();
}

class KeyringRecord : public ::testing::Test {
protected:
    // Clearing beforehand as well covers items left by a run that was cut short before its
    // TearDown.
    void SetUp() override { test::clear_secret_items(TARGET); }
    void TearDown() override { test::clear_secret_items(TARGET); }
};

TEST_F(KeyringRecord, AStoredTokenIsOneItemOfTheProgramsSchemaWithItsTextInUtf16)
{
    store_token(FIRST);
    auto const item = the_one_item();
    EXPECT_EQ(item.attributes, record_attributes());
    EXPECT_EQ(item.label, TARGET);
    EXPECT_EQ(item.secret, utf16le_of(FIRST16));
    // 64 digits at 2 bytes each: no byte order mark and no terminating zero, either of which would
    // make it 130.
    EXPECT_EQ(item.secret.size(), 128u);
    EXPECT_TRUE(item.in_default_collection);
}

TEST_F(KeyringRecord, TextsOfEveryKindAreStoredAsTheirUtf16Units)
{
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::uint8_t> secret;
    };
    std::string pairs;
    std::u16string pairs16;
    for (int i = 0; i < 640; ++i) {
        pairs += "\xF0\x9F\x98\x80";
        pairs16 += u"\U0001F600";
    }
    // Expected bytes are the UTF-16 units with the low byte first. U+20AC becomes AC 20, and
    // U+1F600 becomes the pair D83D DE00, hence 3D D8 00 DE. The nul case passes an explicit
    // length, since a plain literal would end at the nul.
    Case const cases[] = {
        { .name = "letters outside ASCII, a surrogate pair", .text = "Az\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
            .secret = { 'A', 0, 'z', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE } },
        { .name = "a nul character", .text = std::string("a\0b", 3), .secret = { 'a', 0, 0, 0, 'b', 0 } },
        { .name = "the empty text is an empty secret", .text = "", .secret = {} },
        { .name = "1280 code units, the most a record holds", .text = pairs, .secret = utf16le_of(pairs16) },
    };
    // Each store replaces the item of the case before, so there is one item throughout. The
    // largest text must stay last, because the checks after the loop expect it to be the record
    // left behind.
    for (auto const& c : cases) {
        store_token(c.text);
        auto const item = the_one_item();
        EXPECT_EQ(item.secret, c.secret) << c.name;
        EXPECT_EQ(item.attributes, record_attributes()) << c.name;
    }
    EXPECT_EQ(the_one_item().secret.size(), 2560u);

    // One more code unit does not fit: the earlier record stays as it was.
    store_token(pairs + "a");
    EXPECT_EQ(the_one_item().secret, utf16le_of(pairs16));
    // 1281 ASCII letters are only 1281 bytes in UTF-8 but 2562 in UTF-16, over the 2560 a record
    // holds, so the size has to be measured after conversion.
    store_token(std::string(1281, 'a'));
    EXPECT_EQ(the_one_item().secret, utf16le_of(pairs16));
}

TEST_F(KeyringRecord, ARecordThatAnEarlierStartLeftIsRead)
{
    // Asserted, because without the planted record the read below would say nothing about older
    // records.
    ASSERT_EQ(store_with_secret_tool(TARGET, record_attributes(), utf16le_of(FIRST16)), 0);
    EXPECT_EQ(read_token(), FIRST);
    auto const item = the_one_item();
    EXPECT_EQ(item.secret, utf16le_of(FIRST16)) << "a read changes nothing";

    // An upper-case token reads back unchanged.
    std::u16string const upper16(64, u'F');
    ASSERT_EQ(store_with_secret_tool(TARGET, record_attributes(), utf16le_of(upper16)), 0);
    EXPECT_EQ(read_token(), std::string(64, 'F'));
}

TEST_F(KeyringRecord, ARecordThatIsNoTokenReadsAsNoneAndStays)
{
    auto odd = utf16le_of(FIRST16);
    odd.push_back('a');
    // 63 digits and the high surrogate D83D with no low one after it. That makes 128 bytes, the
    // size of a valid token, so only decoding can tell that this is no text.
    auto lone = utf16le_of(FIRST16.substr(0, 63));
    lone.push_back(0x3D);
    lone.push_back(0xD8);
    struct Case {
        char const* name;
        std::vector<std::uint8_t> secret;
    };
    Case const cases[] = {
        { .name = "an odd byte count", .secret = odd },
        { .name = "an unpaired surrogate", .secret = lone },
        { .name = "63 digits", .secret = utf16le_of(FIRST16.substr(0, 63)) },
        { .name = "a letter that is no hexadecimal digit", .secret = utf16le_of(FIRST16.substr(0, 63) + u"g") },
        { .name = "empty", .secret = {} },
    };
    for (auto const& c : cases) {
        // Planting with the same attributes replaces the previous case's item, which the count in
        // the_one_item relies on.
        ASSERT_EQ(store_with_secret_tool(TARGET, record_attributes(), c.secret), 0) << c.name;
        EXPECT_EQ(read_token(), std::nullopt) << c.name;
        // The bytes are compared after the read, so neither deleting the record nor rewriting it
        // in a tidied form would pass.
        EXPECT_EQ(the_one_item().secret, c.secret) << "left in place: " << c.name;
    }
}

TEST_F(KeyringRecord, ARewriteKeepsTheUserAliasAndCommentThatAnotherWriterSet)
{
    ASSERT_EQ(store_with_secret_tool("a label", record_attributes("someone", "an alias", "a comment", "session"), utf16le_of(FIRST16)), 0);
    store_token(NEXT);
    auto const item = the_one_item();
    // User, alias and comment survive the rewrite, but persist goes from "session" back to the
    // program's own "enterprise".
    EXPECT_EQ(item.attributes, record_attributes("someone", "an alias", "a comment", "enterprise"));
    // The planted label "a label" is not kept: the label is set anew from the alias, and is the
    // target only when the alias is empty, as in the first test.
    EXPECT_EQ(item.label, "an alias") << "an alias names the item";
    EXPECT_EQ(item.secret, utf16le_of(std::u16string(64, u'c')));
    EXPECT_TRUE(item.in_default_collection);
    EXPECT_EQ(read_token(), NEXT);
}

TEST_F(KeyringRecord, OneTargetNamesOneRecord)
{
    ASSERT_EQ(store_with_secret_tool(TARGET, record_attributes("one"), utf16le_of(FIRST16)), 0);
    ASSERT_EQ(store_with_secret_tool(TARGET, record_attributes("another"), utf16le_of(FIRST16)), 0);
    // Different user names make these two separate items for the service, although they share a
    // target.
    ASSERT_EQ(secret_items(TARGET).size(), 2u);
    // The store matches by target alone, so one write has to leave a single item where there were
    // two.
    store_token(NEXT);
    auto const item = the_one_item();
    EXPECT_EQ(item.secret, utf16le_of(std::u16string(64, u'c')));
    EXPECT_EQ(read_token(), NEXT);

    platform::gtk::SecretVault vault;
    // Removal also goes by target, and a later read finds no token instead of failing.
    DeviceTokenStore(vault).remove();
    EXPECT_TRUE(secret_items(TARGET).empty());
    EXPECT_EQ(read_token(), std::nullopt);
}

}
}
