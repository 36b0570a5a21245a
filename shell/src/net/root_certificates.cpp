// SPDX-License-Identifier: MIT
#include "net/root_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <memory>
#include <utility>

namespace quorvale::net {

namespace {

// Parses PEM text into one reference-counted OpenSSL store, which copies of RootCertificates
// share. While parsing, each OpenSSL object sits in a unique_ptr with its matching deleter, so an
// early return frees what was made so far. Each copy adds a reference and each destructor drops
// one; the last one frees the store.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

Error unusable(std::string message)
{
    // OpenSSL queues errors per thread; one left behind could be taken for the failure of a later,
    // unrelated call.
    ERR_clear_error();
    return { ErrorKind::Invalid, std::move(message) };
}

}

Result<RootCertificates> RootCertificates::parse(std::string_view pem)
{
    // The length is passed on as an int, so a size above INT_MAX must not reach the cast below.
    if (pem.empty() || pem.size() > INT_MAX)
        return std::unexpected(unusable("no root certificates"));
    std::unique_ptr<BIO, BioFree> const bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!bio || !store)
        return std::unexpected(unusable("out of memory"));
    std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> const infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return std::unexpected(unusable("root certificates do not parse"));
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509* const certificate = sk_X509_INFO_value(infos.get(), i)->x509;
        // PEM text may also hold keys or revocation lists; such entries carry no certificate and
        // do not count.
        if (!certificate)
            continue;
        // The store takes its own reference; a certificate listed twice is
        // already there, which is no error.
        if (X509_STORE_add_cert(store.get(), certificate) != 1) {
            unsigned long const error = ERR_peek_last_error();
            if (ERR_GET_REASON(error) != X509_R_CERT_ALREADY_IN_HASH_TABLE)
                return std::unexpected(unusable("root certificates cannot be used"));
        }
        ++certificates;
    }
    // A duplicate that was let pass may have left its error in the queue.
    ERR_clear_error();
    if (certificates == 0)
        return std::unexpected(unusable("no root certificates"));
    // Hands over the reference from X509_STORE_new; the constructor adds none of its own.
    return RootCertificates(store.release());
}

RootCertificates::RootCertificates(RootCertificates const& other)
    : m_store(other.m_store)
{
    X509_STORE_up_ref(m_store);
}

RootCertificates& RootCertificates::operator=(RootCertificates const& other)
{
    if (this != &other) {
        X509_STORE_up_ref(other.m_store);
        X509_STORE_free(std::exchange(m_store, other.m_store));
    }
    return *this;
}

RootCertificates::~RootCertificates()
{
    X509_STORE_free(m_store);
}

}
