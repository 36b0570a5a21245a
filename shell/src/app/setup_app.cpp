// SPDX-License-Identifier: MIT
#include "app/setup_app.hpp"

#include "app/handle_window_event.hpp"
#include "app/main_web_view.hpp"
#include "app/tray.hpp"
#include "app/window_state/autosave_window_state.hpp"
#include "app/window_state/restore_placement.hpp"
#include "app/window_state/state_folder.hpp"

#include <cmath>

namespace quorvale::app {

namespace {

std::uint32_t pixels(double length)
{
    return static_cast<std::uint32_t>(std::lround(length));
}

platform::WindowSpec window_spec(bundle::WindowDefinition const& definition)
{
    return platform::WindowSpec {
        .label = std::string(definition.label),
        .title = std::string(definition.title),
        .size = { .w = pixels(definition.width), .h = pixels(definition.height) },
        .min_size = { .w = pixels(definition.min_width), .h = pixels(definition.min_height) },
        // Shown only once it has its restored size, place and state.
        .visible = false,
        .icon = std::nullopt,
    };
}

}

Result<> setup_app(AppHandle const& app, bundle::AppContext const& context)
{
    return setup_app(app, context, monotonic_clock());
}

Result<> setup_app(AppHandle const& app, bundle::AppContext const& context, std::shared_ptr<Clock const> clock)
{
    auto& platform = app.platform();

    // 1-3. The state folder and the placement of the last run, before any
    // window exists, so every capture and save sees the final folder.
    auto const state_dir = window_state_folder(platform, context.identity.identifier);
    auto const saved = read_saved_placement(state_dir);
    app.client()->window_state.with([&](WindowState& state) { state.state_dir = state_dir; });

    // 4. The main window, hidden.
    if (context.windows.empty())
        return fail(ErrorKind::Invalid, "the configuration holds no window definition");
    auto const& definition = context.windows.front();
    auto spec = window_spec(definition);
    spec.icon = context.default_window_icon;
    auto window = platform.create_window(spec, main_web_view_setup(app, context, definition));
    if (!window)
        return std::unexpected(window.error());

    // 5. Restore, then show, so it appears only once in place.
    if (saved)
        restore_placement(**window, *saved, platform);
    (void)(*window)->show();

    // 6. The tray icon.
    if (!context.default_window_icon)
        return fail(ErrorKind::Invalid, "the application has no default window icon");
    auto tray = platform.create_tray(tray_spec(app, *context.default_window_icon, clock));
    if (!tray)
        return std::unexpected(tray.error());

    // 7. The handler keeps the tray icon alive with the window, which lives
    // as long as the program; it holds the window itself only weakly, as the
    // window owns the handler.
    std::shared_ptr<platform::Tray> tray_icon = std::move(*tray);
    std::weak_ptr<platform::Window> weak_window = *window;
    auto on_close = [app, tray_icon](platform::Window& window) { close_main_window(app, window, *tray_icon); };
    (*window)->set_event_handler([client = app.client(), weak_window, on_close, clock](platform::WindowEvent const& event) {
        if (auto window = weak_window.lock())
            handle_window_event(*window, *client, event, *clock, on_close);
    });
    autosave_window_state(app, clock);
    return {};
}

}
