// SPDX-License-Identifier: MIT
#include "core/sign_in_permit.hpp"

#include <utility>

namespace quorvale {

// Ties the sign-in permit to an object's lifetime: try_take gets it at once or returns nothing,
// and the destructor releases it unless a move handed it on.
std::optional<SignInPermit> SignInPermit::try_take(OnePermit& permit)
{
    if (!permit.try_acquire())
        return std::nullopt;
    return SignInPermit(permit);
}

SignInPermit::SignInPermit(OnePermit& permit)
    : m_permit(&permit)
{
}

SignInPermit::SignInPermit(SignInPermit&& other) noexcept
    : m_permit(std::exchange(other.m_permit, nullptr))
{
}

SignInPermit::~SignInPermit()
{
    if (m_permit)
        m_permit->release();
}

}
