// SPDX-License-Identifier: MIT
#include "net/root_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace quorvale::net {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

HttpError unusable(std::string message)
{
    ERR_clear_error();
    return { HttpFailure::Setup, std::move(message) };
}

}

HttpResult<void> check_root_certificates(std::string_view pem)
{
    if (pem.empty() || pem.size() > INT_MAX)
        return std::unexpected(unusable("no root certificates"));
    std::unique_ptr<BIO, BioFree> const bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return std::unexpected(unusable("out of memory"));
    std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> const infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos)
        return std::unexpected(unusable("root certificates do not parse"));
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i)
        certificates += sk_X509_INFO_value(infos.get(), i)->x509 != nullptr;
    if (certificates == 0)
        return std::unexpected(unusable("no root certificates"));
    return {};
}

}
