// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <semaphore>

namespace quorvale {

inline constexpr std::ptrdiff_t MAX_PENDING_NOTIFICATIONS = 8;

using NotificationSemaphore = std::counting_semaphore<MAX_PENDING_NOTIFICATIONS>;

// One taken notification permit; handed to a pending notification, it goes
// back to the semaphore when that notification ends, however it ends.
class NotificationPermit {
public:
    static std::optional<NotificationPermit> try_take(std::shared_ptr<NotificationSemaphore> const&);
    NotificationPermit(NotificationPermit&&) noexcept;
    NotificationPermit& operator=(NotificationPermit&&) noexcept;
    NotificationPermit(NotificationPermit const&) = delete;
    NotificationPermit& operator=(NotificationPermit const&) = delete;
    ~NotificationPermit();

private:
    explicit NotificationPermit(std::shared_ptr<NotificationSemaphore>);
    std::shared_ptr<NotificationSemaphore> m_semaphore;
};

}
