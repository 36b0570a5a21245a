// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"

#include <memory>

namespace quorvale::testing_support {

// A runtime for the whole test process, for clients whose transfers may
// outlive any one test's runtime; never destroyed.
net::Runtime& process_runtime();

// A Client whose HTTP client trusts the roots carried in this build and runs
// on the process runtime; for tests that need the shared state but make no
// call of their own.
std::shared_ptr<Client> make_test_client();

}
