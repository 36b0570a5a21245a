// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/app_context.hpp"
#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/fake/fake_platform.hpp"
#include "manual_clock.hpp"
#include "temp_dir.hpp"
#include "eventually.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace quorvale::test {

using namespace std::chrono_literals;

inline std::optional<std::string> file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The running program's pieces, in memory: the fake desktop, a small
// runtime, the shared state and a handle to them.
struct AppFixture {
    platform::fake::FakePlatform platform;
    std::shared_ptr<Client> client { make_test_client() };
    // Declared after the client: the runtime, and every task on it, ends first.
    net::Runtime runtime { 2, 1 };
    AppHandle app { platform, runtime, client };
    std::shared_ptr<ManualClock> clock { std::make_shared<ManualClock>() };
    TempDir config_root;

    AppFixture() { platform.set_config_root(config_root.path()); }
    // The client's transfers complete from the process runtime into this
    // fixture's runtime: no such completion may still be under way when it goes.
    ~AppFixture() { settle_process_runtime(); }

    std::filesystem::path state_dir() const { return config_root.path() / "io.quorvale.chat"; }
    std::filesystem::path state_file() const { return state_dir() / "window-state.json"; }
};

// The configuration as built, with a window icon for the tray.
inline bundle::AppContext context_with_icon()
{
    bundle::AppContext context;
    context.default_window_icon = platform::Image { .width = 1, .height = 1, .rgba = { 9, 9, 9, 255 } };
    return context;
}

inline platform::WindowSpec main_window_spec()
{
    return platform::WindowSpec { .label = "main", .title = "Quorvale Chat", .size = { 1100, 760 }, .min_size = { 420, 540 } };
}

}
