// SPDX-License-Identifier: MIT
#include "core/sign_in_permit.hpp"

#include <utility>

namespace quorvale {

std::optional<SignInPermit> SignInPermit::try_take(std::binary_semaphore& semaphore)
{
    if (!semaphore.try_acquire())
        return std::nullopt;
    return SignInPermit(semaphore);
}

SignInPermit::SignInPermit(std::binary_semaphore& semaphore)
    : m_semaphore(&semaphore)
{
}

SignInPermit::SignInPermit(SignInPermit&& other) noexcept
    : m_semaphore(std::exchange(other.m_semaphore, nullptr))
{
}

SignInPermit::~SignInPermit()
{
    if (m_semaphore)
        m_semaphore->release();
}

}
