// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <curl/curl.h>

#include <string>

namespace quorvale::net {

// Owns a libcurl header list (a curl_slist of "Name: value" lines).
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList();
    CurlHeaderList(CurlHeaderList&& other) noexcept;
    CurlHeaderList& operator=(CurlHeaderList&& other) noexcept;
    CurlHeaderList(CurlHeaderList const&) = delete;
    CurlHeaderList& operator=(CurlHeaderList const&) = delete;

    // Fails when libcurl could not copy the line; the list is unchanged.
    [[nodiscard]] Result<> append(std::string const& line);
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list { nullptr };
};

}
