// SPDX-License-Identifier: MIT
#pragma once

#include "platform/window.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::bundle {

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::string_view description;
    std::string_view authors;
};

inline constexpr AppIdentity APP_IDENTITY {
    .product_name = "Quorvale Chat",
    .version = "0.4.0",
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

// Built once at start-up and read-only afterwards.
struct AppContext {
    AppIdentity identity { APP_IDENTITY };
    std::vector<WindowDefinition> windows { MAIN_WINDOW_DEFINITION };
    std::optional<platform::Image> default_window_icon;
    // The asset provider, policy, grant and bridge scripts join this record
    // with the embedded front end.
};

}
