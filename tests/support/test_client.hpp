// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"

#include <memory>

namespace quorvale::testing_support {

// A Client whose HTTP client trusts the roots carried in this build; for
// tests that need the shared state but make no call of their own.
std::shared_ptr<Client> make_test_client();

}
