// SPDX-License-Identifier: MIT
#pragma once

#include "core/guarded.hpp"
#include "core/instant.hpp"
#include "core/notification_permit.hpp"
#include "core/sign_in_permit.hpp"
#include "core/window_state.hpp"
#include "net/async_mutex.hpp"
#include "net/handoff.hpp"
#include "net/http_client.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

namespace quorvale {

// The one piece of state shared by every command, handler and task. Each
// field has its own guard, and no guard is held together with another.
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
    OnePermit sign_in_permit;
    std::atomic<bool> alerts_enabled { false };
    // Held by every read-change-write of the stored device token (resume's
    // refresh, the sign-out, the sign-in's store), across its server call.
    net::AsyncMutex device_token_lock;
    // The silent resume begun at start-up, while the page is still loading:
    // its answer goes to the page's first resume, so that the page need not
    // wait for the credential store and the server. Whatever changes the
    // session before the page asks (a sign-out, a 401, a sign-in) withdraws
    // it, so the page's resume then runs afresh.
    net::Handoff<bool> startup_resume;

    // The server ended the session (a 401, a sign-out): the live event stream
    // retires, and the start-up resume no longer answers for it.
    void end_session()
    {
        stream_generation.fetch_add(1);
        startup_resume.withdraw();
    }
};

}
