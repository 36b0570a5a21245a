// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace quorvale::net {

// Owns one libcurl share: the in-memory cookie jar, the name cache, the TLS
// session cache and the connection cache that every call of one client
// uses. libcurl does not support one connection cache used by concurrent
// threads; the client's transfer loop only ever uses it from one strand.
class CurlShare {
public:
    // Fails when libcurl cannot make or configure the share.
    static Result<CurlShare> create();

    // Empty, as a moved-from owner is.
    CurlShare() = default;
    ~CurlShare();
    CurlShare(CurlShare&& other) noexcept;
    CurlShare& operator=(CurlShare&& other) noexcept;
    CurlShare(CurlShare const&) = delete;
    CurlShare& operator=(CurlShare const&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    CURLSH* get() const { return m_handle; }

private:
    // One mutex per kind of shared data; heap-held so that libcurl's pointer
    // to it survives moves of the owner.
    using Locks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

    CurlShare(CURLSH* handle, std::unique_ptr<Locks> locks);
    void release();

    CURLSH* m_handle { nullptr };
    std::unique_ptr<Locks> m_locks;
};

}
