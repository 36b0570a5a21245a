// SPDX-License-Identifier: MIT
#pragma once

#include "core/placement.hpp"
#include "net/async_mutex.hpp"
#include "net/http_client.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

namespace quorvale {

inline constexpr std::ptrdiff_t MAX_PENDING_NOTIFICATIONS = 8;

using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

struct PendingPlacement {
    Placement placement;
    Instant save_pending_since;
};

struct WindowState {
    std::filesystem::path state_dir;
    std::optional<PendingPlacement> pending_placement;
};

// A value behind its own mutex; the mutex is only held while a value is
// copied in or out, except where a caller locks it for a whole operation.
template<typename T>
class Guarded {
public:
    explicit Guarded(T value = {})
        : m_value(std::move(value))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Runs `f` on the value with the mutex held.
    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

using NotificationSemaphore = std::counting_semaphore<MAX_PENDING_NOTIFICATIONS>;

// One taken notification permit; handed to the notification task, it goes
// back to the semaphore when that task ends, however it ends.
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

// The one piece of state shared by every command, handler and task.
struct Client {
    explicit Client(net::HttpClient http)
        : http_client(std::move(http))
    {
    }

    net::HttpClient const http_client;
    std::shared_ptr<NotificationSemaphore> const notification_permits { std::make_shared<NotificationSemaphore>(MAX_PENDING_NOTIFICATIONS) };
    std::atomic<std::uint64_t> stream_generation { 0 };
    Guarded<std::string> viewing_conversation;
    Guarded<std::optional<Instant>> focus_lost_at;
    Guarded<WindowState> window_state;
    std::binary_semaphore sign_in_permit { 1 };
    std::atomic<bool> alerts_enabled { false };
    // Held by every read-change-write of the stored device token (resume's
    // refresh, the sign-out, the sign-in's store), across its server call.
    net::AsyncMutex device_token_lock;
};

}
