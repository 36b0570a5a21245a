// SPDX-License-Identifier: MIT
#include "test_client.hpp"

#include "net/build_settings.hpp"

#include <stdexcept>

namespace quorvale::testing_support {

net::Runtime& process_runtime()
{
    static auto* const runtime = new net::Runtime(2, 2);
    return *runtime;
}

std::shared_ptr<Client> make_test_client()
{
    auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, process_runtime().executor());
    if (!http)
        throw std::runtime_error("test HTTP client: " + http.error().message);
    return std::make_shared<Client>(std::move(*http));
}

}
