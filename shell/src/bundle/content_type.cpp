// SPDX-License-Identifier: MIT
#include "bundle/content_type.hpp"

#include <array>

namespace quorvale::bundle {

namespace {

// Chooses an asset's content type from its leading bytes first and its extension second.
// content_type takes the extension, asks sniff_content_type for a signature unless the extension
// is "svg", and otherwise walks a chain of extension comparisons that ends in text/html.
// sniff_content_type returns the first signature that matches, or an empty view that sends the
// caller on to the extension. The results view string literals, so they stay valid after the
// asset's bytes are gone.
bool starts_with(std::string_view bytes, std::string_view prefix, std::size_t at = 0)
{
    // The length is tested first because substr throws when `at` lies past the end; input that is
    // too short simply does not match.
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `bytes` is folded to upper case, so `prefix` must be written in upper case; a lowercase
// letter in it could never match.
bool starts_with_ignoring_case(std::string_view bytes, std::string_view prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (upper(bytes[i]) != prefix[i])
            return false;
    }
    return true;
}

// HTML is recognised the way browsers sniff it: after leading white space,
// one of these tags followed by a space or ">".
bool looks_like_html(std::string_view bytes)
{
    static constexpr auto TAGS = std::to_array<std::string_view>({
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
    });
    std::size_t start = 0;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' || bytes[start] == '\r' || bytes[start] == '\f'))
        ++start;
    auto const text = bytes.substr(start);
    for (auto tag : TAGS) {
        // The size test protects the read of the character behind the tag. That character also
        // tells tags with a common start apart: "<br>" fails "<B" because an "r" follows, then
        // matches "<BR" with ">".
        if (starts_with_ignoring_case(text, tag) && text.size() > tag.size() && (text[tag.size()] == ' ' || text[tag.size()] == '>'))
            return true;
    }
    return false;
}

bool looks_like_mp4(std::string_view bytes)
{
    // An MP4 file starts with a four-byte box size, so "ftyp" sits at offset 4 and the brand fills
    // bytes 8 to 11, hence the minimum of 12.
    if (!starts_with(bytes, "ftyp", 4) || bytes.size() < 12)
        return false;
    auto const brand = bytes.substr(8, 4);
    return brand == "isom" || brand == "iso2" || brand == "mp41" || brand == "mp42" || brand == "avc1" || brand == "dash" || brand == "M4V ";
}

std::string_view extension(std::string_view path)
{
    auto const dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // "/v1.2/readme" gives "2/readme" here, which the slash test below turns into no extension.
    auto const ext = path.substr(dot + 1);
    // A dot in a folder name is no extension of the file.
    if (ext.find('/') != std::string_view::npos)
        return {};
    return ext;
}

}

std::string_view sniff_content_type(std::string_view b)
{
    using namespace std::string_view_literals;
    if (starts_with(b, "\x89PNG\r\n\x1A\n"sv))
        return "image/png";
    if (starts_with(b, "\xFF\xD8\xFF"sv))
        return "image/jpeg";
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a"))
        return "image/gif";
    // RIFF is a container shared by several formats; the form name at offset 8, behind the
    // four-byte size, tells them apart.
    if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8))
        return "image/webp";
    if (starts_with(b, "RIFF") && starts_with(b, "WAVE", 8))
        return "audio/x-wav";
    // The sv suffix keeps the literal's full length. Without it the text would end at the first
    // zero byte, leaving an empty prefix that matches any input.
    if (starts_with(b, "\x00\x00\x01\x00"sv))
        return "image/vnd.microsoft.icon";
    if (starts_with(b, "ftypavif", 4))
        return "image/avif";
    if (starts_with(b, "wOFF") || starts_with(b, "wOF2"))
        return "application/font-woff";
    if (starts_with(b, "\x00\x01\x00\x00\x00"sv) || starts_with(b, "OTTO"))
        return "application/font-sfnt";
    // The literal is split because "a" is a hex digit: written in one piece, the escape would read
    // as \x00a and swallow the first letter.
    if (starts_with(b, "\x00" "asm"sv))
        return "application/wasm";
    if (starts_with(b, "%PDF-"))
        return "application/pdf";
    if (starts_with(b, "PK\x03\x04"sv))
        return "application/zip";
    if (starts_with(b, "\x1F\x8B\x08"sv))
        return "application/gzip";
    if (starts_with(b, "ID3") || starts_with(b, "\xFF\xFB"sv))
        return "audio/mpeg";
    if (starts_with(b, "OggS"))
        return "audio/ogg";
    if (starts_with(b, "fLaC"))
        return "audio/x-flac";
    if (starts_with(b, "\x1A\x45\xDF\xA3"sv))
        return "video/webm";
    if (looks_like_mp4(b))
        return "video/mp4";
    if (looks_like_html(b))
        return "text/html";
    if (starts_with(b, "<?xml"))
        return "text/xml";
    return {};
}

std::string_view content_type(std::string_view path, std::string_view bytes)
{
    auto const ext = extension(path);
    if (ext != "svg") {
        auto const sniffed = sniff_content_type(bytes);
        if (!sniffed.empty() && sniffed != "text/plain")
            return sniffed;
    }
    // Reached by SVG and by bytes without a signature, such as scripts, styles and JSON. A
    // zero-byte "app.js" also comes through here and gets text/javascript.
    if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl")
        return "text/css";
    if (ext == "csv")
        return "text/csv";
    if (ext == "html")
        return "text/html";
    if (ext == "ico")
        return "image/vnd.microsoft.icon";
    if (ext == "js" || ext == "mjs")
        return "text/javascript";
    if (ext == "json")
        return "application/json";
    if (ext == "jsonld")
        return "application/ld+json";
    if (ext == "mp4")
        return "video/mp4";
    if (ext == "bin")
        return "application/octet-stream";
    if (ext == "rtf")
        return "application/rtf";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "txt")
        return "text/plain";
    return "text/html";
}

}
