// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/app_context.hpp"
#include "core/app_handle.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvale::app {

inline constexpr int EXIT_STARTUP_FAILURE = 101;
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Everything start-up is made of. The real program passes the GTK platform
// and the embedded front end; tests pass fakes and failing builders.
struct StartupParts {
    platform::Platform& platform;
    // Outlives the program's client, whose transfers run on it.
    net::Runtime& runtime;
    // Given the runtime's executor, on which the client's transfers run.
    std::function<Result<net::HttpClient>(asio::any_io_executor)> build_http_client;
    // Runs on the context thread; its error's message is not shown.
    std::function<Result<bundle::AppContext>()> build_context;
    // Called once on the main thread when the event loop starts.
    std::function<Result<>(AppHandle const&, bundle::AppContext const&)> setup;
    // Called on the main thread of the running instance for every later launch.
    std::function<void(AppHandle const&, std::vector<std::string> const& args)> on_second_instance;
    std::ostream& errors;
};

// Starts the program and runs its event loop; answers the exit code.
int run_program(StartupParts parts);

}
