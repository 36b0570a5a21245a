// SPDX-License-Identifier: MIT
#include "bundle/asset_provider.hpp"

#include <brotli/decode.h>

#include <memory>

namespace quorvale::bundle {

namespace {

// Finds embedded files by path and unpacks them with Brotli. A lookup hashes the path to a slot,
// the slot holds an index into the entries, and the entry gives the place of the compressed bytes
// in the blob. Each get_asset call decodes afresh into its own string. Providers only point at
// their table, so the table must outlive them.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

Result<std::string> decode(std::uint8_t const* data, std::size_t size)
{
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail(ErrorKind::Other, "cannot create a Brotli decoder");
    std::string out;
    // Never starts empty, since doubling a size of zero would never make room.
    out.resize(size < 64 ? 64 : size);
    std::size_t available_in = size;
    std::uint8_t const* next_in = data;
    std::size_t written = 0;
    while (true) {
        std::size_t available_out = out.size() - written;
        // Taken anew on each pass, because the resize below may move the buffer; `written` keeps
        // the position across it.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        auto const result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is damaged.
            if (available_in != 0)
                return fail(ErrorKind::Invalid, "bytes after the end of the Brotli stream");
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        // An error, or the stream ends before it is complete.
        return fail(ErrorKind::Invalid, "a damaged or cut Brotli stream");
    }
}

AssetTable const EMPTY_TABLE {};

}

AssetProvider::AssetProvider()
    : m_table(&EMPTY_TABLE)
{
}

AssetEntry const* AssetProvider::find(std::string_view path) const
{
    auto const& table = *m_table;
    if (table.entries.empty() || table.slots.empty())
        return nullptr;
    // The mask stands in for a modulo and reaches every slot only if their number is a power of
    // two: with 8 slots it keeps the low three bits.
    auto const slot = table.slots[asset_path_hash(path, table.seed) & (table.slots.size() - 1)];
    if (slot < 0)
        return nullptr;
    auto const& entry = table.entries[static_cast<std::size_t>(slot)];
    // A path outside the table can hash to a taken slot, so the stored path decides.
    return entry.path == path ? &entry : nullptr;
}

Result<std::string> AssetProvider::get_asset(std::string_view path) const
{
    auto const* entry = find(path);
    if (!entry)
        return fail(ErrorKind::NotFound, "no asset at " + std::string(path));
    return decode(m_table->blob + entry->offset, entry->size);
}

std::vector<HashSource> AssetProvider::hash_sources(std::string_view page) const
{
    std::vector<HashSource> sources(m_table->script_hashes.begin(), m_table->script_hashes.end());
    for (auto const& entry : m_table->page_hashes) {
        if (entry.page == page)
            sources.insert(sources.end(), entry.sources.begin(), entry.sources.end());
    }
    return sources;
}

}
