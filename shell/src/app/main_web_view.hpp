// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/app_context.hpp"
#include "core/app_handle.hpp"
#include "platform/web_view.hpp"

#include <string_view>

namespace quorvale::app {

// Shown in the window once the page has crashed too often to be reloaded.
inline constexpr std::string_view PAGE_FAILURE_TEXT
    = "Quorvale Chat stopped working and could not recover. Quit it and start it again.";

// Everything the main window's web view needs before its first page: the
// program's scheme served from the embedded front end under the page
// policy, the page script, the message channel into the grant and the
// dispatcher, the navigation filter and the new-window refusal, and the
// start page of `definition`.
platform::WebViewSetup main_web_view_setup(AppHandle const& app, bundle::AppContext const& context,
    bundle::WindowDefinition const& definition);

}
