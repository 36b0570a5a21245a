// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/asset_provider.hpp"
#include "platform/error.hpp"
#include "platform/window.hpp"

#include <cstdint>
#include <optional>

namespace quorvale::bundle {

// The large-icon size of X11 desktops (GTK's dialog icon size); window
// managers and tray hosts scale from it.
inline constexpr std::uint32_t DESKTOP_ICON_SIZE = 48;

// The application icon closest to `size` pixels square among "/NxN.png" of
// `icons` (the exact size, else the next larger, else the largest), decoded
// to RGBA; none when no image decodes.
std::optional<platform::Image> load_app_icon(AssetProvider const& icons, std::uint32_t size);

// Decodes a PNG file into 8-bit RGBA rows, top row first; fails (Invalid)
// for bytes that are no PNG image.
Result<platform::Image> decode_png(std::string_view bytes);

}
