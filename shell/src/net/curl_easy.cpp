// SPDX-License-Identifier: MIT
#include "net/curl_easy.hpp"

#include <utility>

namespace quorvale::net {

// Makes, moves and frees a libcurl easy handle so that one owner cleans it up. Moving nulls the
// source, whose destructor then frees nothing.
Result<CurlEasy> CurlEasy::create()
{
    CURL* const handle = curl_easy_init();
    if (!handle)
        return fail(ErrorKind::Other, "cannot create a transfer handle");
    return CurlEasy(handle);
}

CurlEasy::~CurlEasy()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

CurlEasy::CurlEasy(CurlEasy&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

CurlEasy& CurlEasy::operator=(CurlEasy&& other) noexcept
{
    if (this != &other) {
        // Without this the old handle would leak; on self-move it would free the very handle being
        // kept.
        if (m_handle)
            curl_easy_cleanup(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

void CurlEasy::reset()
{
    curl_easy_reset(m_handle);
}

}
