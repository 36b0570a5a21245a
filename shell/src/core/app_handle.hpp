// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"
#include "platform/platform.hpp"

#include <memory>
#include <string_view>

namespace quorvale {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// What every handler, command and task reaches the running program through.
// Cheap to copy; the platform and runtime outlive every copy.
class AppHandle {
public:
    AppHandle(platform::Platform& platform, net::Runtime& runtime, std::shared_ptr<Client> client)
        : m_platform(&platform)
        , m_runtime(&runtime)
        , m_client(std::move(client))
    {
    }

    platform::Platform& platform() const { return *m_platform; }
    net::Runtime& runtime() const { return *m_runtime; }
    std::shared_ptr<Client> const& client() const { return m_client; }

    // The main window, or null when there is none (or the window found under
    // the label is not the main window itself).
    std::shared_ptr<platform::Window> main_window() const;

    // Shows, restores and focuses the main window, ignoring every failure.
    // Safe from any thread: away from the main thread the requests are
    // queued to it and not waited for.
    void show_main_window() const;

private:
    platform::Platform* m_platform;
    net::Runtime* m_runtime;
    std::shared_ptr<Client> m_client;
};

}
