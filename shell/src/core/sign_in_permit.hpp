// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <optional>

namespace quorvale {

// A semaphore of one permit that is only ever taken without waiting. A flag
// is all that needs: std::binary_semaphore's try_acquire spins and yields
// for a while before it gives up, which on a busy machine is a wait.
class OnePermit {
public:
    bool try_acquire() noexcept { return !m_taken.exchange(true, std::memory_order_acquire); }
    void release() noexcept { m_taken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_taken { false };
};

// The one sign-in permit, held for the whole sign-in.
class SignInPermit {
public:
    static std::optional<SignInPermit> try_take(OnePermit&);
    SignInPermit(SignInPermit&&) noexcept;
    SignInPermit& operator=(SignInPermit&&) = delete;
    SignInPermit(SignInPermit const&) = delete;
    ~SignInPermit();

private:
    explicit SignInPermit(OnePermit&);
    OnePermit* m_permit;
};

}
