// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::bundle {

// The content type an asset is served under: recognised from the leading
// bytes by the common file signatures, except for SVG (whose XML prolog
// would read as plain XML); otherwise from the path's extension.
std::string_view content_type(std::string_view path, std::string_view bytes);

// Only the signature step; empty when nothing is recognised.
std::string_view sniff_content_type(std::string_view bytes);

}
