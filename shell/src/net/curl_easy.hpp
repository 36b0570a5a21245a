// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <curl/curl.h>

namespace quorvale::net {

// Owns one libcurl easy handle. A handle keeps its own connections alive
// between calls, so the client pools handles instead of making one per call.
class CurlEasy {
public:
    static Result<CurlEasy> create();

    // Empty, as a moved-from owner is.
    CurlEasy() = default;
    ~CurlEasy();
    CurlEasy(CurlEasy&& other) noexcept;
    CurlEasy& operator=(CurlEasy&& other) noexcept;
    CurlEasy(CurlEasy const&) = delete;
    CurlEasy& operator=(CurlEasy const&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    CURL* get() const { return m_handle; }

    // Back to libcurl's defaults, keeping live connections and caches.
    void reset();

private:
    explicit CurlEasy(CURL* handle)
        : m_handle(handle)
    {
    }

    CURL* m_handle { nullptr };
};

}
