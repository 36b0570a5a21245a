// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/asset_table.hpp"
#include "platform/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quorvale::bundle {

// What the shell asks for files of the embedded front end. Cheap to copy:
// it only points at constant tables.
class AssetProvider {
public:
    // A provider of no files at all.
    AssetProvider();
    explicit AssetProvider(AssetTable const& table)
        : m_table(&table)
    {
    }

    // The file at exactly `path`, decoded into a new buffer. Fails with
    // NotFound when the path is not in the table, with Invalid when its
    // stream does not decode completely.
    Result<std::string> get_asset(std::string_view path) const;

    // The script hash sources of the front end, then the page's own list.
    std::vector<HashSource> hash_sources(std::string_view page) const;

    AssetTable const& table() const { return *m_table; }

private:
    AssetEntry const* find(std::string_view path) const;

    AssetTable const* m_table;
};

}
