// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvale::platform::gtk {

class GtkEventLoop;
class GtkNotifier;
class SecretVault;
class SingleInstance;
class GtkAppWindow;
class DesktopColourScheme;

// The real desktop: GTK 3 and WebKitGTK on X11 (Wayland works, without
// window placement), libsecret, libnotify and GIO.
//
// Pages of the program's scheme are served at <scheme>://localhost/<path>;
// their origin is <scheme>://localhost. WebKit hands the handler the raw
// (still percent-encoded) path.
class GtkPlatform final : public Platform {
public:
    // `args` are what a later launch hands over to the running instance;
    // by default this process's own command-line arguments. Made before
    // any other thread starts, as it sets the drawing environment.
    GtkPlatform();
    explicit GtkPlatform(std::vector<std::string> args);
    ~GtkPlatform() override;
    GtkPlatform(GtkPlatform const&) = delete;
    GtkPlatform& operator=(GtkPlatform const&) = delete;

    Result<> initialize() override;
    EventLoop& event_loop() override;
    Result<InstanceRole> claim_single_instance(SingleInstanceSpec) override;
    Result<std::shared_ptr<Window>> create_window(WindowSpec const&, WebViewSetup) override;
    std::shared_ptr<Window> find_window(std::string const& label) override;
    Result<std::vector<Rect>> monitors() override;
    bool can_place_windows() const override;
    Result<std::unique_ptr<Tray>> create_tray(TraySpec) override;
    Notifier& notifier() override;
    Vault& vault() override;
    Result<> open_url(std::string const& url) override;
    Result<std::filesystem::path> user_config_dir(std::string const& app_id) override;
    Result<std::unique_ptr<Thread>> spawn_thread(std::size_t stack_size, std::function<void()> body) override;
    void call_in_pages(PageCall const&) override;

private:
    // The drawing variables this process set, which the programs it opens
    // must not inherit. First, so they are set before any member starts a
    // thread.
    std::vector<std::string> m_own_variables;
    std::vector<std::string> m_args;
    std::unique_ptr<GtkEventLoop> m_loop;
    std::unique_ptr<GtkNotifier> m_notifier;
    std::unique_ptr<SecretVault> m_vault;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<DesktopColourScheme> m_colour_scheme;
    void* m_web_context { nullptr }; // WebKitWebContext*, kept out of this header
    bool m_initialized { false };

    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<GtkAppWindow>> m_windows;
};

}
