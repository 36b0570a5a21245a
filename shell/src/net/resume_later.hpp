// SPDX-License-Identifier: MIT
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/post.hpp>

#include <utility>

namespace quorvale::net {

// A coroutine's completion handler, as a call that resumes the coroutine
// through its own executor: never on the stack of whoever calls it, where it
// would run the coroutine's next steps inside a lock's release or a give.
template<typename Handler>
auto resume_later(Handler handler)
{
    return [handler = std::move(handler)]() mutable {
        auto const executor = asio::get_associated_executor(handler);
        asio::post(executor, std::move(handler));
    };
}

}
