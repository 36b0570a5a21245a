// SPDX-License-Identifier: MIT
#include "app/main_web_view.hpp"

#include "app/navigation_policy.hpp"
#include "app/page_bridge.hpp"
#include "bundle/app_origin.hpp"
#include "bundle/asset_server.hpp"
#include "core/bridge_protocol.hpp"

namespace quorvale::app {

platform::WebViewSetup main_web_view_setup(AppHandle const& app, bundle::AppContext const& context,
    bundle::WindowDefinition const& definition)
{
    std::vector<platform::UserScript> scripts;
    if (context.global_bridge) {
        for (auto const& script : context.bridge_scripts)
            scripts.push_back({ script });
    }
    return platform::WebViewSetup {
        .scheme = std::string(bridge::APP_SCHEME),
        .scheme_handler = [assets = context.assets, policy = std::string(context.content_security_policy)](platform::SchemeRequest const& request) {
            return bundle::serve_asset(assets, policy, request.uri);
        },
        .scripts = std::move(scripts),
        .message_channel = std::string(bridge::MESSAGE_CHANNEL),
        .message_handler = [app, grant = context.grant](platform::MessageSender const& sender, std::string const& body, std::shared_ptr<platform::Reply> reply) {
            handle_page_message(app, grant, sender, body, reply);
        },
        .navigation_filter = filter_navigation,
        .new_window_handler = deny_new_windows,
        .start_url = bundle::app_url(definition.page),
        .failure_text = std::string(PAGE_FAILURE_TEXT),
    };
}

}
