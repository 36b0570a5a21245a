// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"

#include <asio/any_io_executor.hpp>

#include <memory>

namespace quorvale::testing_support {

// A runtime for the whole test process, for clients whose transfers may
// outlive any one test's runtime; it stops at the process's exit.
net::Runtime& process_runtime();

// A Client whose HTTP client trusts the roots carried in this build and runs
// on the process runtime; for tests that need the shared state but make no
// call of their own.
std::shared_ptr<Client> make_test_client();

// The same on `executor`: a test whose tasks call out runs its client on
// the test's own runtime. A transfer's completion is posted to the awaiting
// task's executor; from another runtime's worker, that post could still be
// under way while the test destroys its runtime.
std::shared_ptr<Client> make_test_client(asio::any_io_executor executor);

}
