// SPDX-License-Identifier: MIT
// A real main window on the GTK desktop that serves the fixture site
// through the program's own scheme, bridge, grant and dispatcher. The
// desktop test drives its page through WebKit's remote inspector, and asks
// for native events by writing "<event name> <payload JSON>" lines to
// standard input.
#include "app/main_web_view.hpp"
#include "bridge/event_broadcast.hpp"
#include "bundle/app_context.hpp"
#include "core/app_handle.hpp"
#include "fixture_assets.hpp"
#include "net/runtime.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "test_client.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <thread>

int main()
{
    using namespace quorvale;

    platform::gtk::GtkPlatform desktop;
    if (auto ready = desktop.initialize(); !ready) {
        std::cerr << "desktop: " << ready.error().message << "\n";
        return 1;
    }
    net::Runtime runtime(2, 1);
    AppHandle const app(desktop, runtime, test::make_test_client());
    auto const context = bundle::create_app_context(bundle::AssetProvider(test::fixture_assets()));
    auto const& definition = context.windows.front();

    auto window = desktop.create_window({
        .label = std::string(definition.label),
        .title = std::string(definition.title),
        .size = { 800, 600 },
        .min_size = { 420, 540 },
        .visible = false,
        .icon = context.default_window_icon,
    }, app::main_web_view_setup(app, context, definition));
    if (!window) {
        std::cerr << "window: " << window.error().message << "\n";
        return 1;
    }
    (void)(*window)->show();

    // Standard input closing (the test ending) ends the program.
    std::thread([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            auto const space = line.find(' ');
            auto payload = nlohmann::ordered_json::parse(space == std::string::npos ? "null" : line.substr(space + 1), nullptr, false);
            bridge::broadcast_event(app.platform(), line.substr(0, space), payload);
            std::cout << "emitted " << line.substr(0, space) << std::endl;
        }
        desktop.event_loop().request_exit(0);
    }).detach();

    std::cout << "ready" << std::endl;
    int const code = desktop.event_loop().run();
    std::cout.flush();
    std::_Exit(code);
}
