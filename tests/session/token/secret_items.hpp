// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvale::test {

// An item of the Secret Service as any other client of it sees the item:
// read and written here with libsecret and secret-tool, never through the
// program's own adapter.
struct StoredItem {
    std::string label;
    // Every attribute, the schema name under "xdg:schema" included.
    std::map<std::string, std::string> attributes;
    std::vector<std::uint8_t> secret;
    // Whether the item sits in the collection that the "default" alias names.
    bool in_default_collection { false };
};

// Every item whose attribute `target` is `target`, whatever its schema.
std::vector<StoredItem> secret_items(std::string const& target);

// Stores an item with secret-tool, into the default collection, as another
// program (or an earlier start of this one) would have left it. Returns
// secret-tool's exit status.
int store_with_secret_tool(std::string const& label, std::map<std::string, std::string> const& attributes, std::vector<std::uint8_t> const& secret);

// Removes every item whose attribute `target` is `target`.
void clear_secret_items(std::string const& target);

// The text as UTF-16 code units, each low byte first: written out here
// rather than taken from the program's own encoder.
std::vector<std::uint8_t> utf16le_of(std::u16string const& text);

}
