// SPDX-License-Identifier: MIT
#include "net/curl_share.hpp"

#include <utility>

namespace quorvale::net {

namespace {

using Locks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void lock_shared_data(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    // Exclusive even for shared access: the sections are short, and a
    // plain mutex cannot be taken twice by mistake in two modes.
    (*static_cast<Locks*>(user))[data].lock();
}

void unlock_shared_data(CURL*, curl_lock_data data, void* user)
{
    (*static_cast<Locks*>(user))[data].unlock();
}

}

Result<CurlShare> CurlShare::create()
{
    auto locks = std::make_unique<Locks>();
    CURLSH* handle = curl_share_init();
    if (!handle)
        return fail(ErrorKind::Other, "cannot create the shared cookie store");
    CurlShare share(handle, std::move(locks));
    bool const configured
        = curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, lock_shared_data) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, unlock_shared_data) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_USERDATA, share.m_locks.get()) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK
        && curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_PSL) == CURLSHE_OK;
    if (!configured)
        return fail(ErrorKind::Other, "cannot configure the shared cookie store");
    return share;
}

CurlShare::CurlShare(CURLSH* handle, std::unique_ptr<Locks> locks)
    : m_handle(handle)
    , m_locks(std::move(locks))
{
}

CurlShare::~CurlShare()
{
    release();
}

CurlShare::CurlShare(CurlShare&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_locks(std::move(other.m_locks))
{
}

CurlShare& CurlShare::operator=(CurlShare&& other) noexcept
{
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_locks = std::move(other.m_locks);
    }
    return *this;
}

void CurlShare::release()
{
    // Every easy handle that used the share is gone by now: each call's
    // handle ends with its call, before the client's transfer loop.
    if (m_handle)
        curl_share_cleanup(std::exchange(m_handle, nullptr));
}

}
