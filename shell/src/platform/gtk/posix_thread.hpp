// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.hpp"

#include <pthread.h>

namespace quorvale::platform::gtk {

// A pthread with a stack of the asked size. Joined by join(), or by the
// destructor if nobody did.
class PosixThread final : public Thread {
public:
    static Result<std::unique_ptr<Thread>> start(std::size_t stack_size, std::function<void()> body);
    ~PosixThread() override;
    PosixThread(PosixThread const&) = delete;
    PosixThread& operator=(PosixThread const&) = delete;

    Result<> join() override;

private:
    explicit PosixThread(pthread_t thread)
        : m_thread(thread)
    {
    }
    pthread_t m_thread;
    bool m_joined { false };
};

}
