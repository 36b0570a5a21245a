// SPDX-License-Identifier: MIT
#pragma once

#include "core/client.hpp"
#include "net/runtime.hpp"
#include "session/token/device_token_store.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace quorvale::session {

// The silent resume at start-up. The page asks for it first thing, but only
// once its web process has started and its modules have loaded; begun with
// the window instead, the credential store and the server are done with by
// then. `client.startup_resume` is armed at once; the outcome goes to it
// when in, for the page's first `resume` to take.
void begin_startup_resume(std::shared_ptr<Client>, net::Runtime&, DeviceTokenStore, std::string server_origin);

// What the page's `resume` answers: the start-up resume's outcome to the
// first call, when it is one that another try could not change (resumed, no
// token stored, refused); any other call, or a first one after a start-up
// resume that failed, resumes afresh.
asio::awaitable<bool> resume_for_page(Client&, net::Runtime&, DeviceTokenStore, std::string server_origin);

}
