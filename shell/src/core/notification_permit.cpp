// SPDX-License-Identifier: MIT
#include "core/notification_permit.hpp"

#include <utility>

namespace quorvale {

// Ties one count of the shared semaphore to an object's lifetime. try_take acquires without
// waiting, and a non-null m_semaphore marks the object that owes the release. A move hands that
// duty on and leaves the source null, so the count goes back once.
std::optional<NotificationPermit> NotificationPermit::try_take(std::shared_ptr<NotificationSemaphore> const& semaphore)
{
    if (!semaphore->try_acquire())
        return std::nullopt;
    return NotificationPermit(semaphore);
}

NotificationPermit::NotificationPermit(std::shared_ptr<NotificationSemaphore> semaphore)
    : m_semaphore(std::move(semaphore))
{
}

NotificationPermit::NotificationPermit(NotificationPermit&& other) noexcept
    : m_semaphore(std::move(other.m_semaphore))
{
}

NotificationPermit& NotificationPermit::operator=(NotificationPermit&& other) noexcept
{
    if (this != &other) {
        // Returns the permit held so far; overwriting the pointer first would lose its count.
        if (m_semaphore)
            m_semaphore->release();
        m_semaphore = std::move(other.m_semaphore);
    }
    return *this;
}

NotificationPermit::~NotificationPermit()
{
    if (m_semaphore)
        m_semaphore->release();
}

}
