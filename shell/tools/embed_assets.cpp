// SPDX-License-Identifier: MIT
// Build step: turns every file of a folder into an embedded asset table.
//
//   quorvale-embed-assets INPUT_DIR OUTPUT_STEM QUALIFIED_FUNCTION
//
// writes OUTPUT_STEM.bin (the Brotli streams back to back), OUTPUT_STEM.S
// (which pulls the blob into the program) and OUTPUT_STEM.cpp (the lookup
// table, the script hash sources, and `AssetTable const& FUNCTION()`).
#include "bundle/asset_table.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string path;        // "/art/x.png"
    std::string bytes;
    std::string compressed;
    std::size_t offset { 0 };
};

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

std::optional<std::string> brotli(std::string const& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::string sha256_source(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int const encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), encoded_length) + "'";
}

// A C++ string literal; octal escapes cannot run into a following digit.
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        }
    }
    return out + "\"";
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::int32_t> perfect_slots(std::vector<File> const& files, std::uint32_t& seed)
{
    std::size_t size = 1;
    while (size < files.size() * 2)
        size *= 2;
    for (seed = 0;; ++seed) {
        std::vector<std::int32_t> slots(size, -1);
        bool collision = false;
        for (std::size_t i = 0; i < files.size() && !collision; ++i) {
            auto& slot = slots[quorvale::bundle::asset_path_hash(files[i].path, seed) & (size - 1)];
            collision = slot != -1;
            slot = static_cast<std::int32_t>(i);
        }
        if (!collision)
            return slots;
        // With at most half the slots taken a seed is found quickly; grow
        // the table in the unlikely case it is not.
        if (seed % 4096 == 4095)
            size *= 2;
    }
}

bool write_text(fs::path const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: quorvale-embed-assets INPUT_DIR OUTPUT_STEM QUALIFIED_FUNCTION\n";
        return 2;
    }
    fs::path const input = argv[1];
    std::string const stem = argv[2];
    std::string const function = argv[3];

    std::vector<File> files;
    std::error_code error;
    if (!fs::is_directory(input, error)) {
        // The front-end folder may not exist yet in a fresh checkout; the
        // program then serves nothing, which its own error answer covers.
        std::cerr << "quorvale-embed-assets: warning: " << input << " is no folder; the table is empty\n";
    } else {
        for (auto it = fs::recursive_directory_iterator(input, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file())
                continue;
            auto bytes = read_file(it->path());
            if (!bytes) {
                std::cerr << "quorvale-embed-assets: cannot read " << it->path() << "\n";
                return 1;
            }
            files.push_back(File { .path = "/" + fs::relative(it->path(), input).generic_string(), .bytes = std::move(*bytes) });
        }
        if (error) {
            std::cerr << "quorvale-embed-assets: cannot list " << input << ": " << error.message() << "\n";
            return 1;
        }
    }
    std::ranges::sort(files, {}, &File::path);

    std::string blob;
    std::vector<std::string> script_hashes;
    for (auto& file : files) {
        auto compressed = brotli(file.bytes);
        if (!compressed) {
            std::cerr << "quorvale-embed-assets: cannot compress " << file.path << "\n";
            return 1;
        }
        file.offset = blob.size();
        file.compressed = std::move(*compressed);
        blob += file.compressed;
        if (ends_with(file.path, ".js") || ends_with(file.path, ".mjs"))
            script_hashes.push_back(sha256_source(file.bytes));
    }
    std::ranges::sort(script_hashes);

    std::uint32_t seed = 0;
    auto const slots = perfect_slots(files, seed);

    auto const separator = function.rfind("::");
    std::string const ns = separator == std::string::npos ? "" : function.substr(0, separator);
    std::string const name = separator == std::string::npos ? function : function.substr(separator + 2);
    std::string symbol;
    for (char c : function)
        symbol += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    symbol += "_blob";

    std::ostringstream cpp;
    cpp << "// Generated by quorvale-embed-assets from " << input.generic_string() << "; do not edit.\n"
        << "#include \"bundle/asset_table.hpp\"\n\n"
        << "extern \"C\" unsigned char const " << symbol << "[];\n\n";
    if (!ns.empty())
        cpp << "namespace " << ns << " {\n\n";
    cpp << "namespace {\n\nusing namespace quorvale::bundle;\n\n";
    cpp << "AssetEntry const entries[] = {\n";
    for (auto const& file : files)
        cpp << "    { " << literal(file.path) << ", " << file.offset << "u, " << file.compressed.size() << "u },\n";
    if (files.empty())
        cpp << "    { \"\", 0u, 0u },\n";
    cpp << "};\n\nstd::int32_t const slots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i)
        cpp << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
    cpp << "\n};\n\nHashSource const script_hashes[] = {\n";
    for (auto const& hash : script_hashes)
        cpp << "    { HashKind::Script, " << literal(hash) << " },\n";
    if (script_hashes.empty())
        cpp << "    { HashKind::Script, \"\" },\n";
    // Pages get no hashes of their inline scripts on purpose: the policy is
    // to refuse every inline script, so the per-page lists stay empty.
    cpp << "};\n\nPageHashes const page_hashes[] = {\n";
    std::size_t pages = 0;
    for (auto const& file : files) {
        if (ends_with(file.path, ".html")) {
            cpp << "    { " << literal(file.path) << ", {} },\n";
            ++pages;
        }
    }
    if (pages == 0)
        cpp << "    { \"\", {} },\n";
    cpp << "};\n\n}\n\n"
        << "AssetTable const& " << name << "()\n{\n"
        << "    static AssetTable const table {\n"
        << "        .blob = " << symbol << ",\n"
        << "        .entries = std::span(entries, " << files.size() << "),\n"
        << "        .slots = slots,\n"
        << "        .seed = " << seed << "u,\n"
        << "        .script_hashes = std::span(script_hashes, " << script_hashes.size() << "),\n"
        << "        .page_hashes = std::span(page_hashes, " << pages << "),\n"
        << "    };\n    return table;\n}\n";
    if (!ns.empty())
        cpp << "\n}\n";

    std::string const bin_path = fs::absolute(stem + ".bin").generic_string();
    std::ostringstream as;
    // <cet.h> marks the object for control-flow protection, where the
    // compiler has it on (x86); one object without the mark drops it from
    // the whole program.
    as << "/* Generated by quorvale-embed-assets; do not edit. */\n"
       << "#ifdef __CET__\n#include <cet.h>\n#endif\n"
       << "    .section .rodata\n    .balign 16\n    .globl " << symbol << "\n    .type " << symbol << ", @object\n"
       << symbol << ":\n    .incbin " << literal(bin_path) << "\n    .byte 0\n"
       << "    .size " << symbol << ", . - " << symbol << "\n"
       << "    .section .note.GNU-stack,\"\",@progbits\n";

    if (!write_text(stem + ".bin", blob) || !write_text(stem + ".cpp", cpp.str()) || !write_text(stem + ".S", as.str())) {
        std::cerr << "quorvale-embed-assets: cannot write " << stem << ".*\n";
        return 1;
    }
    return 0;
}
