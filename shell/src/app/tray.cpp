// SPDX-License-Identifier: MIT
#include "app/tray.hpp"

#include "app/window_state/save_window_state.hpp"

namespace quorvale::app {

// Connects the tray icon to the main window's life. The two callbacks keep their own copy of the
// app handle, and the click callback also shares ownership of the clock, so neither depends on the
// arguments passed here. Menu picks reach on_tray_menu_event and clicks reach toggle_main_window.
// Quitting from the menu and closing without an embedded tray both end in quit_program.
platform::TraySpec tray_spec(AppHandle const& app, platform::Image icon, std::shared_ptr<Clock const> clock)
{
    return platform::TraySpec {
        .id = {},
        .icon = std::move(icon),
        .tooltip = std::string(TRAY_TOOLTIP),
        .menu = {
            { .id = std::string(TRAY_OPEN_ID), .text = std::string(TRAY_OPEN_TEXT) },
            { .id = std::string(TRAY_QUIT_ID), .text = std::string(TRAY_QUIT_TEXT) },
        },
        .menu_on_left_click = false,
        .on_menu = [app](std::string const& item_id) { on_tray_menu_event(app, item_id); },
        .on_click = [app, clock = std::move(clock)](platform::TrayClick click) { toggle_main_window(app, click, *clock); },
    };
}

void on_tray_menu_event(AppHandle const& app, std::string const& item_id)
{
    if (item_id == TRAY_QUIT_ID) {
        quit_program(app);
        return;
    }
    app.show_main_window();
}

void quit_program(AppHandle const& app)
{
    // Saving must precede the exit request: a placement captured 100 ms ago is too fresh for the
    // autosave and could be lost.
    save_window_state(app);
    app.platform().event_loop().request_exit(0);
}

void close_main_window(AppHandle const& app, platform::Window& window, platform::Tray const& tray)
{
    if (tray.is_embedded())
        (void)window.hide();
    else
        quit_program(app);
}

bool focus_loss_recent(Client& client, Clock const& clock)
{
    return client.focus_lost_at.with([&](std::optional<Instant> const& lost_at) {
        if (!lost_at)
            return false;
        return elapsed_since(*lost_at, clock.now()) < FOCUS_LOSS_GRACE;
    });
}

void toggle_main_window(AppHandle const& app, platform::TrayClick click, Clock const& clock)
{
    if (click.button != platform::MouseButton::Left || click.kind != platform::ClickKind::Double)
        return;
    auto window = app.main_window();
    if (!window)
        return;
    // Decided before the window is asked anything: the click itself may have
    // moved the focus by now.
    bool const recent_loss = focus_loss_recent(*app.client(), clock);

    // A hidden window is always shown, however recent the focus loss. A visible, unfocused one is
    // hidden after a loss 300 ms ago but brought forward after exactly 800 ms.
    bool hide = false;
    if (window->is_visible())
        hide = window->is_focused() || recent_loss;
    if (hide)
        (void)window->hide();
    else
        app.show_main_window();
}

}
