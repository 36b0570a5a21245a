// SPDX-License-Identifier: MIT
#include "bundle/app_context.hpp"

#include "bundle/app_icon.hpp"

namespace quorvale::bundle {

// Moves the assets into a context of build-time defaults, then adds the icon from the embedded
// table.
AppContext create_app_context(AssetProvider assets)
{
    AppContext context { .assets = std::move(assets) };
    context.default_window_icon = load_app_icon(AssetProvider(embedded_icons()), DESKTOP_ICON_SIZE);
    return context;
}

}
