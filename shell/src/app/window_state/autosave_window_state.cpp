// SPDX-License-Identifier: MIT
#include "app/window_state/autosave_window_state.hpp"

#include "app/window_state/save_window_state.hpp"

#include <asio/steady_timer.hpp>

#include <system_error>

namespace quorvale::app {

bool placement_due(Client& client, Clock const& clock)
{
    return client.window_state.with([&](WindowState const& state) {
        if (!state.pending_placement)
            return false;
        return elapsed_since(state.pending_placement->save_pending_since, clock.now()) > SAVE_SETTLE_TIME;
    });
}

void autosave_check(Client& client, Clock const& clock)
{
    if (placement_due(client, clock))
        save_window_state(client);
}

namespace {

// Owned only by its own pending wait: when the runtime shuts down, the wait
// is dropped without running and takes the loop with it.
class AutosaveLoop : public std::enable_shared_from_this<AutosaveLoop> {
public:
    AutosaveLoop(AppHandle app, std::shared_ptr<Clock const> clock)
        : m_app(std::move(app))
        , m_clock(std::move(clock))
        , m_timer(m_app.runtime().executor())
    {
    }

    void arm()
    {
        // The next interval starts after the check and its save.
        m_timer.expires_after(AUTOSAVE_INTERVAL);
        m_timer.async_wait([self = shared_from_this()](std::error_code const& error) {
            if (error)
                return;
            autosave_check(*self->m_app.client(), *self->m_clock);
            self->arm();
        });
    }

private:
    AppHandle m_app;
    std::shared_ptr<Clock const> m_clock;
    asio::steady_timer m_timer;
};

}

void autosave_window_state(AppHandle const& app, std::shared_ptr<Clock const> clock)
{
    std::make_shared<AutosaveLoop>(app, std::move(clock))->arm();
}

}
