// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/g_ptr.hpp"
#include "platform/window.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quorvale::platform::gtk {

// The image as a pixbuf of its own copy of the pixels, or none when its
// pixels do not fill width by height.
inline GObjectPtr<GdkPixbuf> pixbuf_of(Image const& image)
{
    if (!image.width || !image.height || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return {};
    auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>::adopt(pixbuf);
}

}
