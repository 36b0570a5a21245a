// SPDX-License-Identifier: MIT
#include "test_client.hpp"

#include "net/build_settings.hpp"

#include <curl/curl.h>

#include <stdexcept>

namespace quorvale::testing_support {

net::Runtime& process_runtime()
{
    // OpenSSL frees its locks in an exit handler of its own, which runs in
    // the reverse order of set-up. Set up before the runtime, it runs after
    // the runtime has stopped and joined its workers at exit, so no worker
    // is still inside TLS code (a client's transfer loop closing) then.
    static bool const libcurl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!libcurl_ready)
        throw std::runtime_error("cannot start libcurl");
    static net::Runtime runtime(2, 2);
    return runtime;
}

std::shared_ptr<Client> make_test_client(asio::any_io_executor executor)
{
    auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, std::move(executor));
    if (!http)
        throw std::runtime_error("test HTTP client: " + http.error().message);
    return std::make_shared<Client>(std::move(*http));
}

std::shared_ptr<Client> make_test_client()
{
    return make_test_client(process_runtime().executor());
}

}
