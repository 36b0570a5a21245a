// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <semaphore>

namespace quorvale {

// The one sign-in permit, held for the whole sign-in.
class SignInPermit {
public:
    static std::optional<SignInPermit> try_take(std::binary_semaphore&);
    SignInPermit(SignInPermit&&) noexcept;
    SignInPermit& operator=(SignInPermit&&) = delete;
    SignInPermit(SignInPermit const&) = delete;
    ~SignInPermit();

private:
    explicit SignInPermit(std::binary_semaphore&);
    std::binary_semaphore* m_semaphore;
};

}
