// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"
#include "platform/event_loop.hpp"
#include "platform/geometry.hpp"
#include "platform/notifier.hpp"
#include "platform/tray_icon.hpp"
#include "platform/vault.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvale::platform {

struct SingleInstanceSpec {
    // The program's reverse-DNS id. It also names the program's desktop
    // entry, so the desktop's notifications are tied to that entry from here on.
    std::string app_id;
    // Called on the main thread of the running instance for every later launch.
    std::function<void(std::vector<std::string> const& args)> on_second_instance;
};

enum class InstanceRole {
    Primary,     // this process is the one running instance
    HandedOver,  // another instance runs and has been told; this one must exit 0
};

class Thread {
public:
    virtual ~Thread() = default;
    virtual Result<> join() = 0;
};

// The desktop the program runs on. One backend talks to GTK and WebKitGTK,
// another keeps everything in memory for tests.
class Platform {
public:
    virtual ~Platform() = default;

    // Prepares the toolkit; the event loop exists only after this succeeds.
    virtual Result<> initialize() = 0;
    virtual EventLoop& event_loop() = 0;

    // Claims the one running instance per user and app id. HandedOver means
    // another instance got this launch's arguments and this process must
    // end (exit code 0) without creating anything visible.
    virtual Result<InstanceRole> claim_single_instance(SingleInstanceSpec) = 0;

    virtual Result<std::shared_ptr<Window>> create_window(WindowSpec const&, WebViewSetup) = 0;
    virtual std::shared_ptr<Window> find_window(std::string const& label) = 0;
    // Full monitor rectangles in physical pixels of the virtual screen.
    virtual Result<std::vector<Rect>> monitors() = 0;
    // False where the desktop does not let programs place their own windows
    // (a Wayland session); positions are then neither applied nor reported.
    virtual bool can_place_windows() const = 0;

    virtual Result<std::unique_ptr<Tray>> create_tray(TraySpec) = 0;

    virtual Notifier& notifier() = 0;
    virtual Vault& vault() = 0;
    virtual Result<> open_url(std::string const& url) = 0;

    // The per-user configuration folder (XDG_CONFIG_HOME) joined with `app_id`.
    virtual Result<std::filesystem::path> user_config_dir(std::string const& app_id) = 0;

    // Starts `body` on a new thread with the given stack reservation.
    virtual Result<std::unique_ptr<Thread>> spawn_thread(std::size_t stack_size, std::function<void()> body) = 0;

    // Calls a function in every page of every window of the application;
    // used to deliver native events. Safe from any thread.
    virtual void call_in_pages(PageCall const&) = 0;
};

}
