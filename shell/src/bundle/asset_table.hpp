// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvale::bundle {

// The front-end files as the build embeds them (shell/tools generates one
// table per folder). Everything here is constant data of the program.

enum class HashKind {
    Script,
    Style,
};

// One source of the security policy: "'sha256-<base64 digest>'".
struct HashSource {
    HashKind kind;
    std::string_view text;
    bool operator==(HashSource const&) const = default;
};

struct AssetEntry {
    std::string_view path;   // "/art/satin/logo.png"
    std::size_t offset;      // of the Brotli stream in the table's blob
    std::size_t size;        // stored (compressed) bytes
};

struct PageHashes {
    std::string_view page;
    std::span<HashSource const> sources;
};

struct AssetTable {
    unsigned char const* blob;
    std::span<AssetEntry const> entries;
    // A perfect hash over the paths: slot -> entry index, -1 for none, so a
    // lookup costs one hash and one comparison. Its size is a power of two.
    std::span<std::int32_t const> slots;
    std::uint32_t seed;
    std::span<HashSource const> script_hashes;   // sorted by text
    std::span<PageHashes const> page_hashes;     // inline-script hashes per page
};

// FNV-1a over the path, started from the table's seed. The generator and the
// lookup must use this very function.
constexpr std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed)
{
    std::uint32_t hash = 2166136261u ^ (seed * 16777619u);
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}
