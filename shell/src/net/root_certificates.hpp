// SPDX-License-Identifier: MIT
#pragma once

#include "net/http_client.hpp"

#include <string_view>

struct x509_store_st;

namespace quorvale::net {

// The carried root certificates, parsed once into one certificate store
// that every TLS connection of the client then uses as it is, so a new
// connection does not parse the bundle again. Copies share the store.
class RootCertificates {
public:
    // Refuses PEM text that holds no certificate or anything that does not
    // parse, so that a broken carried bundle stops the program at start
    // rather than failing every later call.
    static Result<RootCertificates> parse(std::string_view pem);

    RootCertificates(RootCertificates const& other);
    RootCertificates& operator=(RootCertificates const& other);
    ~RootCertificates();

    x509_store_st* store() const { return m_store; }

private:
    explicit RootCertificates(x509_store_st* store)
        : m_store(store)
    {
    }

    x509_store_st* m_store;
};

}
