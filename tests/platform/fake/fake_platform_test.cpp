// SPDX-License-Identifier: MIT
// The fake desktop is what every logic test stands on, so the behaviour
// those tests rely on is pinned down here.
#include "platform/fake/fake_platform.hpp"
#include "platform/restart_budget.hpp"
#include "../vault_contract.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace quorvale;
using namespace quorvale::platform;
using namespace quorvale::platform::fake;

namespace {

WindowSpec main_spec()
{
    return WindowSpec { .label = "main", .title = "Main", .size = { 1100, 760 }, .min_size = { 420, 540 } };
}

}

TEST(FakeEventLoop, RunWorksOffPostsFromOtherThreadsUntilExit)
{
    FakePlatform platform;
    auto& loop = platform.event_loop();
    std::atomic<int> answered { 0 };
    std::thread worker([&] {
        // call_on_main from a worker must be answered by the running loop.
        for (int i = 0; i < 50; ++i)
            answered += loop.call_on_main([&] { return loop.is_main_thread() ? 1 : 0; });
        loop.post([&] { loop.request_exit(7); });
    });
    EXPECT_EQ(loop.run(), 7);
    worker.join();
    EXPECT_EQ(answered, 50);
    EXPECT_EQ(platform.loop().exit_code(), 7);
}

TEST(FakeEventLoop, CallOnMainRunsAtOnceOnTheMainThread)
{
    FakePlatform platform;
    EXPECT_TRUE(platform.event_loop().is_main_thread());
    EXPECT_EQ(platform.event_loop().call_on_main([] { return 3; }), 3);
    EXPECT_EQ(platform.loop().pending(), 0u);
}

TEST(FakeEventLoop, RunPendingRunsWorkQueuedByWork)
{
    FakePlatform platform;
    std::vector<int> order;
    platform.event_loop().post([&] {
        order.push_back(1);
        platform.event_loop().post([&] { order.push_back(3); });
    });
    platform.event_loop().post([&] { order.push_back(2); });
    EXPECT_EQ(platform.loop().run_pending(), 3u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(FakeEventLoop, WorkPostedAfterCloseIsDropped)
{
    FakePlatform platform;
    bool ran = false;
    platform.loop().close();
    platform.event_loop().post([&] { ran = true; });
    EXPECT_EQ(platform.loop().run_pending(), 0u);
    EXPECT_FALSE(ran);
    // A question to a loop that has ended is refused, not left waiting.
    auto answer = std::async(std::launch::async, [&] { return platform.event_loop().call_on_main([] { return 1; }); });
    EXPECT_THROW(answer.get(), std::future_error);
}

TEST(FakeWindow, RecordsRequestsInOrderAndAppliesThem)
{
    FakePlatform platform;
    auto created = platform.create_window(main_spec(), {});
    ASSERT_TRUE(created);
    auto window = platform.window("main");
    ASSERT_EQ(platform.find_window("main"), *created);
    EXPECT_FALSE(window->is_visible());

    EXPECT_TRUE(window->set_content_size({ 1200, 800 }));
    EXPECT_TRUE(window->set_position({ -7, 20 }));
    EXPECT_TRUE(window->maximize());
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->focus());

    using namespace window_request;
    EXPECT_EQ(window->requests(), (std::vector<WindowRequest> { SetContentSize { { 1200, 800 } }, SetPosition { { -7, 20 } }, Maximize {}, Show {}, Focus {} }));
    auto placement = window->placement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->normal, (Rect { -7, 20, 1200, 800 }));
    EXPECT_TRUE(placement->maximized);
    EXPECT_TRUE(window->is_visible());
    EXPECT_TRUE(window->is_focused());
}

TEST(FakeWindow, InjectedFailureIsRecordedAndChangesNothing)
{
    FakePlatform platform;
    ASSERT_TRUE(platform.create_window(main_spec(), {}));
    auto window = platform.window("main");
    window->fail(WindowOp::Show, "gone");
    auto shown = window->show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "gone");
    EXPECT_FALSE(window->is_visible());
    EXPECT_EQ(window->requests().size(), 1u);
    window->fail(WindowOp::Placement);
    EXPECT_FALSE(window->placement());
    window->succeed(WindowOp::Show);
    EXPECT_TRUE(window->show());
}

TEST(FakeWindow, UserActionsReachTheHandler)
{
    FakePlatform platform;
    ASSERT_TRUE(platform.create_window(main_spec(), {}));
    auto window = platform.window("main");
    std::vector<std::string> seen;
    window->set_event_handler([&](WindowEvent const& event) {
        // The handler may query the window while an event is delivered.
        (void)window->is_visible();
        std::visit([&](auto const& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, window_event::CloseRequested>)
                seen.push_back("close");
            else if constexpr (std::is_same_v<E, window_event::Focused>)
                seen.push_back(e.focused ? "focus" : "blur");
            else if constexpr (std::is_same_v<E, window_event::Moved>)
                seen.push_back("moved");
            else
                seen.push_back("resized");
        },
            event);
    });
    window->user_move({ 5, 6 });
    window->user_resize({ 800, 600 });
    window->user_focus(false);
    window->user_close();
    EXPECT_EQ(seen, (std::vector<std::string> { "moved", "resized", "blur", "close" }));
    EXPECT_EQ(window->placement()->normal, (Rect { 5, 6, 800, 600 }));

    // While maximised the normal rectangle stays what the window returns to.
    window->user_maximize();
    window->user_resize({ 1920, 1080 });
    EXPECT_EQ(window->placement()->normal, (Rect { 5, 6, 800, 600 }));
}

TEST(FakePlatform, DuplicateLabelAndInjectedCreateFailuresAreErrors)
{
    FakePlatform platform;
    ASSERT_TRUE(platform.create_window(main_spec(), {}));
    EXPECT_FALSE(platform.create_window(main_spec(), {}));
    platform.fail(PlatformOp::CreateWindow, "no display");
    auto other = platform.create_window(WindowSpec { .label = "other" }, {});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "no display");
    platform.fail(PlatformOp::Initialize, "cannot open display");
    EXPECT_EQ(platform.initialize().error().message, "cannot open display");
    platform.fail(PlatformOp::CreateTray);
    EXPECT_FALSE(platform.create_tray({}));
    EXPECT_EQ(platform.tray(), nullptr);
}

TEST(FakeWebView, PlaysThePageAgainstTheSetup)
{
    FakePlatform platform;
    std::vector<SchemeRequest> requests;
    std::vector<MessageSender> senders;
    std::vector<std::string> opened;
    WebViewSetup setup {
        .scheme = "quorvale",
        .scheme_handler = [&](SchemeRequest const& r) {
            requests.push_back(r);
            return SchemeResponse { .status = 200, .headers = { { "Content-Type", "text/css" } }, .body = "b" };
        },
        .message_channel = "quorvale",
        .message_handler = [&](MessageSender const& sender, std::string const& body, std::shared_ptr<Reply> reply) {
            senders.push_back(sender);
            reply->resolve(body);
        },
        .navigation_filter = [](std::string const& url) { return url.starts_with("quorvale://localhost/") ? NavigationDecision::Allow : NavigationDecision::Deny; },
        .new_window_handler = [&](std::string const& url) { opened.push_back(url); },
        .start_url = "quorvale://localhost/index.html",
    };
    ASSERT_TRUE(platform.create_window(main_spec(), std::move(setup)));
    auto& page = platform.window("main")->page();

    auto response = page.request("quorvale://localhost/app.css?v=1#top");
    EXPECT_EQ(response.body, "b");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/app.css");
    EXPECT_EQ(requests[0].query, "v=1");
    page.request("quorvale://localhost");
    EXPECT_EQ(requests[1].path, "/");

    auto reply = page.post_message(R"({"cmd":"x"})");
    EXPECT_EQ(reply->state(), FakeReply::State::Resolved);
    EXPECT_EQ(reply->value(), R"({"cmd":"x"})");
    EXPECT_EQ(reply->answer_count(), 1);
    EXPECT_EQ(senders[0].window_label, "main");
    EXPECT_EQ(senders[0].page_url, "quorvale://localhost/index.html");

    EXPECT_EQ(page.navigate("https://example.com/"), NavigationDecision::Deny);
    EXPECT_EQ(page.current_url(), "quorvale://localhost/index.html");
    EXPECT_EQ(page.navigate("quorvale://localhost/landing.html"), NavigationDecision::Allow);
    EXPECT_EQ(page.current_url(), "quorvale://localhost/landing.html");

    page.request_new_window("https://example.com/");
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.com/" }));

    PageCall const call { .body = "f(a)", .arguments = { { .name = "a", .text = "2" } } };
    platform.window("main")->web_view().call_function(call);
    platform.call_in_pages(call);
    EXPECT_EQ(page.calls(), (std::vector<PageCall> { call }));
    EXPECT_EQ(platform.page_calls(), (std::vector<PageCall> { call }));
}

TEST(FakeReply, WaitsForAnAnswerFromAnotherThreadAndKeepsTheFirst)
{
    auto reply = std::make_shared<FakeReply>();
    std::thread worker([reply] {
        reply->reject("\"no\"");
        reply->resolve("1");
    });
    EXPECT_TRUE(reply->wait());
    worker.join();
    EXPECT_EQ(reply->state(), FakeReply::State::Rejected);
    EXPECT_EQ(reply->value(), "\"no\"");
    EXPECT_EQ(reply->answer_count(), 2);
}

TEST(FakeTray, RecordsItsSpecAndDeliversClicksAndChoices)
{
    FakePlatform platform;
    std::vector<std::string> chosen;
    std::vector<TrayClick> clicks;
    auto tray = platform.create_tray(TraySpec {
        .tooltip = "tip",
        .menu = { { "open", "Open" }, { "quit", "Quit" } },
        .on_menu = [&](std::string const& id) { chosen.push_back(id); },
        .on_click = [&](TrayClick click) { clicks.push_back(click); },
    });
    ASSERT_TRUE(tray);
    auto icon = platform.tray();
    EXPECT_EQ(icon->spec().tooltip, "tip");
    EXPECT_TRUE(icon->choose("quit"));
    EXPECT_FALSE(icon->choose("missing"));
    EXPECT_EQ(chosen, (std::vector<std::string> { "quit" }));
    icon->double_click_left();
    icon->click({ MouseButton::Right, ClickKind::Single });
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].kind, ClickKind::Double);
    EXPECT_EQ(clicks[1].button, MouseButton::Right);
    EXPECT_TRUE(icon->present());
    tray->reset();
    EXPECT_FALSE(icon->present());
}

TEST(FakeNotifier, AnswersThroughTheLoopAsScriptedAndHoldsWhileHeld)
{
    FakeEventLoop loop;
    FakeNotifier notifier(loop);
    std::vector<std::pair<std::string, Result<NotificationOutcome>>> answers;
    auto const show = [&](std::string title) {
        notifier.show({ .title = title }, [&answers, title](Result<NotificationOutcome> outcome) {
            answers.emplace_back(title, std::move(outcome));
        });
    };

    notifier.script(NotificationOutcome::Activated);
    notifier.script(fail(ErrorKind::Unavailable, "no daemon"));
    show("a");
    show("b");
    show("c");
    // Never inside show itself: the answers come from the loop.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(loop.run_pending(), 3u);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].second, NotificationOutcome::Activated);
    EXPECT_FALSE(answers[1].second);
    EXPECT_EQ(answers[2].second, NotificationOutcome::Dismissed);
    ASSERT_EQ(notifier.shown().size(), 2u); // the one that failed to show is not on screen
    EXPECT_EQ(notifier.shown()[1].title, "c");

    // Held, the shown ones stay pending, from any thread, until released.
    answers.clear();
    notifier.hold();
    std::vector<std::thread> callers;
    for (auto title : { "d", "e", "f" })
        callers.emplace_back([&, title] { show(title); });
    for (auto& caller : callers)
        caller.join();
    ASSERT_TRUE(notifier.wait_for_pending(3));
    loop.run_pending();
    EXPECT_TRUE(answers.empty());
    notifier.release_one();
    loop.run_pending();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(notifier.pending(), 2u);
    notifier.release_all();
    loop.run_pending();
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(notifier.pending(), 0u);

    // A ticket given while none is pending answers the next one shown.
    notifier.hold();
    notifier.release_one();
    show("g");
    loop.run_pending();
    EXPECT_EQ(answers.size(), 4u);
}

TEST(FakeNotifier, AnAnswerTheLoopNeverRunsIsDroppedWithWhatItHolds)
{
    FakeEventLoop loop;
    auto const held = std::make_shared<int>(0);
    {
        FakeNotifier notifier(loop);
        notifier.hold();
        notifier.show({}, [held](Result<NotificationOutcome>) { });
        EXPECT_EQ(held.use_count(), 2);
    }
    // Pending when the notifier went.
    EXPECT_EQ(held.use_count(), 1);

    FakeNotifier notifier(loop);
    loop.close();
    notifier.show({}, [held](Result<NotificationOutcome>) { ADD_FAILURE() << "answered after the loop ended"; });
    EXPECT_EQ(held.use_count(), 1);
}

TEST(FakeVault, StoresReplacesRemovesAndFailsOnRequest)
{
    FakeVault vault;
    VaultAccount const account { .service = "io.x", .name = "t" };
    std::string secret;
    EXPECT_EQ(vault.read(account, secret).error().kind, ErrorKind::NotFound);
    ASSERT_TRUE(vault.write(account, "\x01\x02"));
    ASSERT_TRUE(vault.write(account, "\x03"));
    ASSERT_TRUE(vault.read(account, secret));
    EXPECT_EQ(secret, "\x03");
    vault.fail(VaultOp::Read);
    EXPECT_EQ(vault.read(account, secret).error().kind, ErrorKind::Other);
    vault.clear_failures();
    EXPECT_TRUE(vault.remove(account));
    EXPECT_EQ(vault.remove(account).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(vault.calls(VaultOp::Write), 2);
}

TEST(FakeVault, KeepsTheContractOfEveryVault)
{
    FakeVault vault;
    contract::expect_vault_contract(vault, "io.quorvale.test");
    EXPECT_TRUE(vault.all().empty());
}

TEST(FakePlatform, SingleInstanceUrlsDataDirAndThreads)
{
    FakePlatform platform;
    std::vector<std::string> handed;
    ASSERT_EQ(platform.claim_single_instance({ .app_id = "io.x", .on_second_instance = [&](auto const& args) { handed = args; } }), InstanceRole::Primary);
    EXPECT_EQ(platform.instance_claim()->app_id, "io.x");
    EXPECT_TRUE(platform.launch_second_instance({ "a", "b" }));
    EXPECT_EQ(handed, (std::vector<std::string> { "a", "b" }));

    FakePlatform second;
    second.set_instance_role(InstanceRole::HandedOver);
    EXPECT_EQ(second.claim_single_instance({ .app_id = "io.x" }), InstanceRole::HandedOver);

    EXPECT_TRUE(platform.open_url("https://a/"));
    platform.fail(PlatformOp::OpenUrl);
    EXPECT_FALSE(platform.open_url("https://b/"));
    EXPECT_EQ(platform.opened_urls(), (std::vector<std::string> { "https://a/" }));

    EXPECT_FALSE(platform.user_config_dir("io.x"));
    platform.set_config_root("/tmp/root");
    EXPECT_EQ(*platform.user_config_dir("io.x"), std::filesystem::path("/tmp/root/io.x"));

    std::atomic<bool> ran { false };
    auto thread = platform.spawn_thread(8 << 20, [&] { ran = true; });
    ASSERT_TRUE(thread);
    EXPECT_TRUE((*thread)->join());
    EXPECT_TRUE(ran);
    platform.fail(PlatformOp::JoinThread, "join failed");
    auto failing_join = platform.spawn_thread(1 << 20, [] { });
    EXPECT_EQ((*failing_join)->join().error().message, "join failed");
    platform.fail(PlatformOp::SpawnThread, "Resource temporarily unavailable");
    EXPECT_FALSE(platform.spawn_thread(1 << 20, [] { }));
    EXPECT_EQ(platform.spawned_stack_sizes(), (std::vector<std::size_t> { 8 << 20, 1 << 20, 1 << 20 }));
}

TEST(RestartBudget, AllowsSoManyRestartsWithinTheWindowAndMoreOnceItHasPassed)
{
    using namespace std::chrono_literals;
    quorvale::platform::RestartBudget budget(3, 60s);
    auto const start = quorvale::platform::RestartBudget::Clock::time_point() + 1h;
    EXPECT_TRUE(budget.try_restart(start));
    EXPECT_TRUE(budget.try_restart(start + 10s));
    EXPECT_TRUE(budget.try_restart(start + 20s));
    EXPECT_FALSE(budget.try_restart(start + 59s)) << "a fourth failure within the minute";
    // A refused one is not counted: once the first restart is a minute
    // old, one more is allowed, and then none until the second one is.
    EXPECT_TRUE(budget.try_restart(start + 60s));
    EXPECT_FALSE(budget.try_restart(start + 69s));
    EXPECT_TRUE(budget.try_restart(start + 70s));
}
