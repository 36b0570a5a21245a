// SPDX-License-Identifier: MIT
#include "app/main_web_view.hpp"

#include "app/commands/dispatch_command.hpp"
#include "app/navigation_policy.hpp"
#include "bridge/app_origin.hpp"
#include "bridge/bridge_names.hpp"
#include "bridge/page_bridge.hpp"
#include "bridge/page_script.hpp"
#include "bundle/asset_server.hpp"

namespace quorvale::app {

// Bundles what a web view is created with: an asset server for the program's scheme, optional page
// script, message channel and navigation rules. A message from the page goes to one PageBridge
// built with the grant, whose callback passes invocations to dispatch_command. The handlers run
// after this function has returned, so they own what they capture instead of referring to its
// locals.
platform::WebViewSetup main_web_view_setup(AppHandle const& app, bundle::AppContext const& context,
    bundle::WindowDefinition const& definition)
{
    std::vector<platform::UserScript> scripts;
    if (context.global_bridge)
        scripts.push_back({ std::string(bridge::page_script()) });
    // Shared because the message handler below keeps a copy, which holds the bridge alive. `app`
    // is captured by value for the same reason.
    auto page_bridge = std::make_shared<bridge::PageBridge>(context.grant, [app](bridge::Invocation invocation) {
        return dispatch_command(app, std::move(invocation));
    });
    return platform::WebViewSetup {
        .scheme = std::string(bridge::APP_SCHEME),
        .scheme_handler = [assets = context.assets, policy = std::string(context.content_security_policy)](platform::SchemeRequest const& request) {
            return bundle::serve_asset(assets, policy, bridge::APP_ORIGIN, request.uri);
        },
        .scripts = std::move(scripts),
        .message_channel = std::string(bridge::MESSAGE_CHANNEL),
        .message_handler = [page_bridge](platform::MessageSender const& sender, std::string const& body, std::shared_ptr<platform::Reply> reply) {
            page_bridge->handle(sender, body, reply);
        },
        .navigation_filter = filter_navigation,
        .new_window_handler = deny_new_windows,
        .start_url = bridge::app_url(definition.page),
        .failure_text = std::string(PAGE_FAILURE_TEXT),
    };
}

}
