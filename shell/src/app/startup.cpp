// SPDX-License-Identifier: MIT
#include "app/startup.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace quorvale::app {

namespace {

int stop_start(std::ostream& errors, std::string const& message)
{
    errors << message << '\n';
    errors.flush();
    return EXIT_STARTUP_FAILURE;
}

}

int run_program(StartupParts parts)
{
    auto& platform = parts.platform;
    auto& errors = parts.errors;

    // 1. The one HTTP client, shared by every call to the chat server.
    auto http_client = parts.build_http_client(parts.runtime.executor());
    if (!http_client)
        return stop_start(errors, "TLS client: " + http_client.error().message);

    // 2-7. The shared state; the single-instance callback reaches it through
    // the handle, which exists from here on.
    auto client = std::make_shared<Client>(std::move(*http_client));
    AppHandle const app(platform, parts.runtime, client);

    // 8. The application context, on a thread of its own with a large stack
    // because the generated context is big; joined at once.
    std::optional<Result<bundle::AppContext>> built;
    auto thread = platform.spawn_thread(CONTEXT_THREAD_STACK, [&] { built.emplace(parts.build_context()); });
    if (!thread)
        return stop_start(errors, "unable to create thread with 8MiB stack: " + thread.error().message);
    if (auto joined = (*thread)->join(); !joined)
        return stop_start(errors, "failed to join the context thread: " + joined.error().message);
    if (!built || !*built)
        return stop_start(errors, "the generated application context failed during its creation");
    bundle::AppContext const context = std::move(**built);

    // 9. The application: toolkit, then the single-instance facility, which
    // ends a second launch here, before it has any window or tray icon.
    if (auto ready = platform.initialize(); !ready)
        return stop_start(errors, "Quorvale Chat failed to start: " + ready.error().message);
    auto role = platform.claim_single_instance({
        .app_id = std::string(context.identity.identifier),
        .on_second_instance = [app, callback = parts.on_second_instance](std::vector<std::string> const& args) {
            if (callback)
                callback(app, args);
        },
    });
    if (!role)
        return stop_start(errors, "Quorvale Chat failed to start: " + role.error().message);
    if (*role == platform::InstanceRole::HandedOver)
        return 0;

    // 10. The event loop; the setup hook runs as its first piece of work.
    auto& loop = platform.event_loop();
    std::optional<std::string> setup_error;
    loop.post([&] {
        if (auto done = parts.setup(app, context); !done) {
            setup_error = done.error().message;
            loop.request_exit(EXIT_STARTUP_FAILURE);
        }
    });
    int const code = loop.run();
    if (setup_error)
        return stop_start(errors, "error while running the setup hook: " + *setup_error);
    return code;
}

}
