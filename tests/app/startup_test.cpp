// SPDX-License-Identifier: MIT
#include "app/startup.hpp"

#include "net/build_settings.hpp"
#include "platform/fake/fake_platform.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace quorvale::app {
namespace {

using platform::fake::FakePlatform;
using platform::fake::PlatformOp;

// One start of the program on the fake desktop, with every part replaceable.
struct Launch {
    // First, so that it outlives the client that the platform's callbacks
    // may still hold: the client's transfers run on it.
    net::Runtime runtime { 2, 2 };
    // Failures and the instance role are set on this before run(), and what the program did is
    // read from it afterwards.
    FakePlatform platform;
    std::ostringstream errors;
    // The defaults of both builders succeed, so a test replaces just the part it wants to fail.
    std::function<Result<net::HttpClient>(asio::any_io_executor)> build_http_client = [](asio::any_io_executor executor) { return net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, std::move(executor)); };
    std::function<Result<bundle::AppContext>()> build_context = [] { return bundle::AppContext {}; };
    int setup_calls = 0;
    std::thread::id setup_thread;
    // A body that succeeds has to request the exit, otherwise the event loop would keep running
    // and run() would not return.
    std::function<Result<>(AppHandle const&)> setup_body = [](AppHandle const& app) {
        // An orderly quit as the tray's "Quit" makes it.
        app.platform().event_loop().request_exit(0);
        return Result<> {};
    };
    int second_launches = 0;

    // Hands the parts to run_program and returns its exit code. The builders are passed on as they
    // are at this moment, so replacing one later has no effect. Setup and second launches go
    // through small wrappers that count the calls.
    int run()
    {
        return run_program({
            .platform = platform,
            .runtime = runtime,
            .build_http_client = build_http_client,
            .build_context = build_context,
            .setup = [this](AppHandle const& app, bundle::AppContext const&) {
                // Counted before the body runs, so a setup that fails is counted as well.
                ++setup_calls;
                setup_thread = std::this_thread::get_id();
                return setup_body(app);
            },
            .on_second_instance = [this](AppHandle const&, std::vector<std::string> const&) { ++second_launches; },
            .errors = errors,
        });
    }
};

TEST(Startup, OrderlyQuitExitsWithZero)
{
    Launch launch;
    EXPECT_EQ(launch.run(), 0);
    EXPECT_EQ(launch.setup_calls, 1);
    // Setup runs on the thread that called run(), although the context is built on a thread of its
    // own.
    EXPECT_EQ(launch.setup_thread, std::this_thread::get_id());
    EXPECT_EQ(launch.errors.str(), "");
    // The list has one entry, so exactly one thread was started through the platform, with a stack
    // of 8 * 1024 * 1024 = 8388608 bytes.
    EXPECT_EQ(launch.platform.spawned_stack_sizes(), std::vector<std::size_t> { 8u * 1024 * 1024 });
    ASSERT_TRUE(launch.platform.instance_claim().has_value());
    EXPECT_EQ(launch.platform.instance_claim()->app_id, "io.quorvale.chat");
}

// One way for a start to fail. The arrange function changes a fresh Launch before it runs, and
// message_start is the beginning of the text expected in the error stream.
struct FailureCase {
    char const* name;
    std::function<void(Launch&)> arrange;
    char const* message_start;
};

class StartupFailure : public testing::TestWithParam<FailureCase> { };

TEST_P(StartupFailure, WritesItsMessageAndExitsWith101)
{
    Launch launch;
    GetParam().arrange(launch);
    EXPECT_EQ(launch.run(), EXIT_STARTUP_FAILURE);
    auto const text = launch.errors.str();
    // Only the beginning is compared, which leaves open what follows it. The line break at the end
    // is checked separately.
    EXPECT_TRUE(text.starts_with(GetParam().message_start)) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailure,
    testing::Values(
        FailureCase {
            .name = "http_client",
            .arrange = [](Launch& l) {
                // This fails before any client exists, and the cause is appended to the prefix
                // "TLS client: ".
                l.build_http_client = [](asio::any_io_executor) { return Result<net::HttpClient>(fail(ErrorKind::Unavailable, "no TLS backend")); };
            },
            .message_start = "TLS client: no TLS backend",
        },
        FailureCase {
            .name = "context_thread",
            .arrange = [](Launch& l) { l.platform.fail(PlatformOp::SpawnThread, "Resource temporarily unavailable"); },
            .message_start = "unable to create thread with 8MiB stack: Resource temporarily unavailable",
        },
        FailureCase {
            .name = "context_join",
            .arrange = [](Launch& l) { l.platform.fail(PlatformOp::JoinThread, "Invalid argument"); },
            .message_start = "failed to join the context thread: Invalid argument",
        },
        FailureCase {
            .name = "context_build",
            .arrange = [](Launch& l) { l.build_context = [] { return Result<bundle::AppContext>(fail(ErrorKind::Other, "icon")); }; },
            .message_start = "the generated application context failed during its creation",
        },
        FailureCase {
            .name = "toolkit",
            .arrange = [](Launch& l) { l.platform.fail(PlatformOp::Initialize, "cannot open display"); },
            .message_start = "Quorvale Chat failed to start: cannot open display",
        },
        FailureCase {
            .name = "single_instance",
            .arrange = [](Launch& l) { l.platform.fail(PlatformOp::ClaimSingleInstance, "socket refused"); },
            .message_start = "Quorvale Chat failed to start: socket refused",
        },
        FailureCase {
            .name = "setup",
            .arrange = [](Launch& l) {
                // This body requests no exit, so run() returning at all shows that a failed setup
                // ends the program by itself.
                l.setup_body = [](AppHandle const&) { return Result<>(fail(ErrorKind::Other, "tray icon could not be created")); };
            },
            .message_start = "error while running the setup hook: tray icon could not be created",
        }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Startup, FailuresBeforeTheLoopNeverRunSetup)
{
    Launch launch;
    // The table above checks only the exit code and the text. This adds that setup is not reached
    // when the toolkit fails to initialise.
    launch.platform.fail(PlatformOp::Initialize);
    EXPECT_EQ(launch.run(), EXIT_STARTUP_FAILURE);
    EXPECT_EQ(launch.setup_calls, 0);
}

TEST(Startup, SecondLaunchHandsOverAndExitsWithZeroBeforeSetup)
{
    Launch launch;
    // The claim now answers that another instance is running and has taken over. That is a
    // success, so the exit code is 0 and nothing is written to the error stream.
    launch.platform.set_instance_role(platform::InstanceRole::HandedOver);
    EXPECT_EQ(launch.run(), 0);
    EXPECT_EQ(launch.setup_calls, 0);
    // No window and no tray icon may flash up in the process that hands over.
    EXPECT_TRUE(launch.platform.windows().empty());
    EXPECT_EQ(launch.platform.tray(), nullptr);
    EXPECT_EQ(launch.errors.str(), "");
}

TEST(Startup, LaterLaunchReachesTheRunningInstance)
{
    Launch launch;
    // The second launch has to arrive while the first instance is running, so it is made from
    // inside setup. Capturing by reference is fine because the body runs within launch.run().
    launch.setup_body = [&](AppHandle const& app) {
        // Comes before the exit request, so the running instance is still there to receive it.
        EXPECT_TRUE(launch.platform.launch_second_instance({ "quorvale-chat", "--ignored" }));
        app.platform().event_loop().request_exit(0);
        return Result<> {};
    };
    EXPECT_EQ(launch.run(), 0);
    // Exactly one call: the launch is neither lost nor delivered twice.
    EXPECT_EQ(launch.second_launches, 1);
}

}
}
