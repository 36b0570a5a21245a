// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fake/fake_event_loop.hpp"
#include "platform/fake/injected_failures.hpp"
#include "platform/fake/fake_notifier.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/fake/fake_vault.hpp"
#include "platform/fake/fake_window.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::platform::fake {

// Operations of the platform itself whose failure a test can inject.
enum class PlatformOp {
    Initialize,
    ClaimSingleInstance,
    CreateWindow,
    Monitors,
    CreateTray,
    OpenUrl,
    UserConfigDir,
    SpawnThread,
    JoinThread,
};

// The whole desktop in memory. Everything the program asks of it is
// recorded; everything the user or the system could do is a method here or
// on the fake window, web view, tray icon, notifier and vault it hands out.
class FakePlatform final : public Platform {
public:
    FakePlatform();

    Result<> initialize() override;
    EventLoop& event_loop() override { return m_loop; }
    Result<InstanceRole> claim_single_instance(SingleInstanceSpec) override;
    Result<std::shared_ptr<Window>> create_window(WindowSpec const&, WebViewSetup) override;
    std::shared_ptr<Window> find_window(std::string const& label) override;
    Result<std::vector<Rect>> monitors() override;
    bool can_place_windows() const override;
    Result<std::unique_ptr<Tray>> create_tray(TraySpec) override;
    Notifier& notifier() override { return m_notifier; }
    Vault& vault() override { return m_vault; }
    Result<> open_url(std::string const& url) override;
    Result<std::filesystem::path> user_config_dir(std::string const& app_id) override;
    Result<std::unique_ptr<Thread>> spawn_thread(std::size_t stack_size, std::function<void()> body) override;
    void call_in_pages(PageCall const&) override;

    // Test side.
    FakeEventLoop& loop() { return m_loop; }
    FakeNotifier& fake_notifier() { return m_notifier; }
    FakeVault& fake_vault() { return m_vault; }

    // Every later call of `op` fails (Other) with `message` until succeed(op).
    void fail(PlatformOp op, std::string message = "injected failure");
    void succeed(PlatformOp op);

    // Single instance: the role the next claim answers, the recorded spec,
    // and a later launch of the program as the running instance sees it.
    void set_instance_role(InstanceRole);
    std::optional<SingleInstanceSpec> instance_claim() const;
    // Calls the recorded callback on the calling thread; false without one.
    bool launch_second_instance(std::vector<std::string> const& args = {});

    std::shared_ptr<FakeWindow> window(std::string const& label) const;
    std::vector<std::shared_ptr<FakeWindow>> windows() const;

    void set_monitors(std::vector<Rect>);
    void set_can_place_windows(bool);

    // The most recently created tray icon, or null.
    std::shared_ptr<FakeTrayIcon> tray() const;

    std::vector<std::string> opened_urls() const;

    // The folder that user_config_dir joins the app id to.
    void set_config_root(std::filesystem::path);
    std::vector<std::size_t> spawned_stack_sizes() const;
    // Calls given to call_in_pages, in order.
    std::vector<PageCall> page_calls() const;

private:
    std::optional<Error> failure(PlatformOp) const;

    FakeEventLoop m_loop;
    FakeNotifier m_notifier;
    FakeVault m_vault;

    mutable std::mutex m_mutex;
    InjectedFailures<PlatformOp> m_failures;
    InstanceRole m_role { InstanceRole::Primary };
    std::optional<SingleInstanceSpec> m_instance_claim;
    std::vector<std::shared_ptr<FakeWindow>> m_windows;
    std::vector<Rect> m_monitors;
    bool m_can_place_windows { true };
    std::vector<std::shared_ptr<FakeTrayIcon>> m_trays;
    std::vector<std::string> m_opened_urls;
    std::optional<std::filesystem::path> m_config_root;
    std::vector<std::size_t> m_stack_sizes;
    std::vector<PageCall> m_page_calls;
};

}
