// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"
#include "platform/platform.hpp"

#include <memory>

namespace quorvale {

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

private:
    platform::Platform* m_platform;
    net::Runtime* m_runtime;
    std::shared_ptr<Client> m_client;
};

}
