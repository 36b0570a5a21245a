// SPDX-License-Identifier: MIT
#include "net/curl_header_list.hpp"

#include <utility>

namespace quorvale::net {

// Keeps a libcurl string list under one owner, which frees it whole. An empty list is a null
// pointer, which libcurl's free accepts, so moved-from owners need no check.
CurlHeaderList::~CurlHeaderList()
{
    curl_slist_free_all(m_list);
}

CurlHeaderList::CurlHeaderList(CurlHeaderList&& other) noexcept
    : m_list(std::exchange(other.m_list, nullptr))
{
}

CurlHeaderList& CurlHeaderList::operator=(CurlHeaderList&& other) noexcept
{
    if (this != &other) {
        curl_slist_free_all(m_list);
        m_list = std::exchange(other.m_list, nullptr);
    }
    return *this;
}

Result<> CurlHeaderList::append(std::string const& line)
{
    // Null means failure with the old list intact; stored unchecked, it would leak that list.
    curl_slist* longer = curl_slist_append(m_list, line.c_str());
    if (!longer)
        return fail(ErrorKind::Other, "out of memory for a header line");
    m_list = longer;
    return {};
}

}
