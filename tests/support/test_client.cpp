// SPDX-License-Identifier: MIT
#include "test_client.hpp"

#include "net/build_settings.hpp"

#include <stdexcept>

namespace quorvale::testing_support {

std::shared_ptr<Client> make_test_client()
{
    auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) });
    if (!http)
        throw std::runtime_error("test HTTP client: " + http.error().message);
    return std::make_shared<Client>(std::move(*http));
}

}
