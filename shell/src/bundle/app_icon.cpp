// SPDX-License-Identifier: MIT
#include "bundle/app_icon.hpp"

#include <png.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace quorvale::bundle {

namespace {

// Sizes of "/NxN.png" entries.
std::vector<std::uint32_t> icon_sizes(AssetTable const& table)
{
    std::vector<std::uint32_t> sizes;
    for (auto const& entry : table.entries) {
        std::string_view path = entry.path;
        if (!path.starts_with("/") || !path.ends_with(".png"))
            continue;
        // Cuts the leading slash and the four characters of ".png": "/48x48.png" has 10
        // characters, so substr(1, 5) leaves "48x48".
        path = path.substr(1, path.size() - 5);
        auto const x = path.find('x');
        std::uint32_t w = 0, h = 0;
        if (x == std::string_view::npos)
            continue;
        auto const [wp, we] = std::from_chars(path.data(), path.data() + x, w);
        auto const [hp, he] = std::from_chars(path.data() + x + 1, path.data() + path.size(), h);
        // Each number must end exactly at the "x" or at the end of the name, so trailing
        // characters such as in "48x48a" rule an entry out, as do zero and unequal sides.
        if (we == std::errc() && he == std::errc() && wp == path.data() + x && hp == path.data() + path.size() && w == h && w > 0)
            sizes.push_back(w);
    }
    std::ranges::sort(sizes);
    return sizes;
}

}

Result<platform::Image> decode_png(std::string_view bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(ErrorKind::Invalid, std::string("not a PNG image: ") + image.message);
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from it; libpng then
    // converts whatever the file holds to four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    platform::Image out { .width = image.width, .height = image.height };
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = std::string("a damaged PNG image: ") + image.message;
        png_image_free(&image);
        return fail(ErrorKind::Invalid, std::move(message));
    }
    return out;
}

std::optional<platform::Image> load_app_icon(AssetProvider const& icons, std::uint32_t size)
{
    auto sizes = icon_sizes(icons.table());
    // Best first: the exact size, then larger ones upwards, then smaller ones downwards.
    std::ranges::stable_sort(sizes, [&](std::uint32_t a, std::uint32_t b) {
        // Adding 2^32, more than any 32-bit difference, puts every smaller size behind all larger
        // ones. For a target of 48, size 48 ranks 0, 64 ranks 16 and 32 ranks 2^32 + 16.
        auto rank = [&](std::uint32_t s) { return s >= size ? std::uint64_t(s - size) : (std::uint64_t(1) << 32) + (size - s); };
        return rank(a) < rank(b);
    });
    // An icon that is not found or does not decode is passed over for the next best size.
    for (auto s : sizes) {
        auto const name = "/" + std::to_string(s) + "x" + std::to_string(s) + ".png";
        if (auto bytes = icons.get_asset(name)) {
            if (auto image = decode_png(*bytes))
                return std::move(*image);
        }
    }
    return std::nullopt;
}

}
