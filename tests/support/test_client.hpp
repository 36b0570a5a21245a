// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"

#include <memory>

namespace quorvale::test {

// A runtime for the whole test process, for clients whose transfers may
// outlive any one test's runtime; it stops at the process's exit.
net::Runtime& process_runtime();

// A Client whose HTTP client trusts the roots carried in this build and runs
// on the process runtime; for tests that need the shared state but make no
// call of their own.
std::shared_ptr<Client> make_test_client();

// Returns once every thread of the process runtime is done with what it ran
// before the call. A client's transfer completes by posting to the awaiting
// task's executor; a test whose tasks run on a runtime of its own settles
// the process runtime before that runtime goes, since a worker may still be
// inside such a post (signalling the runtime's wake-up) after the task has
// run. A settled runtime has no such post under way; a transfer that is
// still running must be ended by the test itself.
void settle_process_runtime();

}
