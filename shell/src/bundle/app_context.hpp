// SPDX-License-Identifier: MIT
#pragma once

// The application's configuration, fixed at build time.
//
//   create_app_context(AssetProvider)  builds the AppContext at start-up
//   embedded_assets()                  the front end's table (assets/)
//   embedded_icons()                   the application icons (shell/icons/)
//
// Turning the context into the main window's web view lives in
// app/main_web_view.hpp (main_web_view_setup), because it needs the page
// bridge and the command dispatcher.

#include "bundle/app_grant.hpp"
#include "bundle/app_version.hpp"
#include "bundle/asset_provider.hpp"
#include "bundle/security_policy.hpp"
#include "platform/window.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::bundle {

struct SemanticVersion {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
};

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    SemanticVersion semantic_version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
    std::string_view authors;
};

inline constexpr AppIdentity APP_IDENTITY {
    .product_name = "Quorvale Chat",
    .version = generated::APP_VERSION,
    .semantic_version = { generated::APP_VERSION_MAJOR, generated::APP_VERSION_MINOR, generated::APP_VERSION_PATCH },
    .identifier = "io.quorvale.chat",
    .package_name = "quorvale-chat",
    .description = "Private Quorvale company chat",
    .authors = "",
};

// Sizes are logical pixels of the content area (the web view).
struct WindowDefinition {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    double width;
    double height;
    double min_width;
    double min_height;
    bool create_automatically;
    bool visible;
};

inline constexpr WindowDefinition MAIN_WINDOW_DEFINITION {
    .label = "main",
    .page = "index.html",
    .title = "Quorvale Chat",
    .width = 1100,
    .height = 760,
    .min_width = 420,
    .min_height = 540,
    .create_automatically = false,
    .visible = false,
};

// The page's own background in its light and its dark theme (`--bg` of
// app.css). The main window shows it until the page has painted, following
// the desktop's preference as the page's default theme does, so that opening
// the window never flashes a colour the page does not have.
inline constexpr platform::Backdrop PAGE_BACKGROUND {
    .light = { .red = 0xfa, .green = 0xf8, .blue = 0xf3 },
    .dark = { .red = 0x06, .green = 0x05, .blue = 0x05 },
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

inline constexpr PackageInfo PACKAGE_INFO {
    .name = APP_IDENTITY.product_name,
    .version = APP_IDENTITY.version,
    .authors = APP_IDENTITY.authors,
    .description = APP_IDENTITY.description,
    .package_name = APP_IDENTITY.package_name,
};

// Built once at start-up and read-only afterwards; readers on any thread.
struct AppContext {
    AppIdentity identity { APP_IDENTITY };
    std::vector<WindowDefinition> windows { MAIN_WINDOW_DEFINITION };
    platform::Backdrop page_background { PAGE_BACKGROUND };
    std::string_view content_security_policy { CONTENT_SECURITY_POLICY };
    bool global_bridge { true };
    AssetProvider assets;
    std::optional<platform::Image> default_window_icon;
    // No icon of its own: the tray is drawn from the default window icon.
    std::optional<platform::Image> tray_icon;
    PackageInfo package_info { PACKAGE_INFO };
    PermissionCatalogue catalogue { PERMISSION_CATALOGUE };
    AppGrant grant { APP_GRANT };
};

// The tables the build embeds (shell/tools generates them).
AssetTable const& embedded_assets();
AssetTable const& embedded_icons();

// Builds the context around the front end. It cannot fail: an icon that
// does not load only leaves default_window_icon empty.
AppContext create_app_context(AssetProvider assets);

}
