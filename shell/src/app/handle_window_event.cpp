// SPDX-License-Identifier: MIT
#include "app/handle_window_event.hpp"

#include "app/window_state/capture_placement.hpp"

namespace quorvale::app {

namespace {

template<typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

}

void handle_window_event(platform::Window& window, Client& client, platform::WindowEvent const& event, Clock const& clock,
    CloseHandler const& on_close)
{
    std::visit(Overloaded {
                   [&](platform::window_event::CloseRequested const&) {
                       // The window is never destroyed; the tray, a second
                       // launch, a notification or the sign-in bring it back.
                       if (on_close)
                           on_close(window);
                       else
                           (void)window.hide();
                   },
                   [&](platform::window_event::Focused const& focused) {
                       if (focused.focused)
                           return;
                       Instant const now = clock.now();
                       client.focus_lost_at.set(now);
                   },
                   // What the event carries is not used: the placement is
                   // read from the window, in the units the restore uses.
                   [&](platform::window_event::Moved const&) { capture_placement(window, client, clock); },
                   [&](platform::window_event::Resized const&) { capture_placement(window, client, clock); },
               },
        event);
}

}
