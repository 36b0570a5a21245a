// SPDX-License-Identifier: MIT
#include "app/second_instance.hpp"
#include "app/setup_app.hpp"
#include "app/startup.hpp"
#include "net/build_settings.hpp"
#include "platform/gtk/gtk_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace quorvale;

    // The platform and the runtime live until the process ends: the loop's
    // end is the program's end, and the runtime's tasks may still be inside
    // network calls then, so nothing waits for them.
    auto* platform = new platform::gtk::GtkPlatform(std::vector<std::string>(argv, argv + argc));
    auto* runtime = new net::Runtime();

    int const code = app::run_program({
        .platform = *platform,
        .runtime = *runtime,
        .build_http_client = [](asio::any_io_executor executor) {
            return net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, std::move(executor));
        },
        .build_context = [] {
            return Result<bundle::AppContext>(bundle::create_app_context(bundle::AssetProvider(bundle::embedded_assets())));
        },
        .setup = [](AppHandle const& app, bundle::AppContext const& context) { return app::setup_app(app, context); },
        .on_second_instance = [](AppHandle const& app, std::vector<std::string> const& args) { app::on_second_instance(app, args); },
        .errors = std::cerr,
    });
    std::fflush(nullptr);
    std::_Exit(code);
}
