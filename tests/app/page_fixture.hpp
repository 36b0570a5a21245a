// SPDX-License-Identifier: MIT
#pragma once

#include "app/commands/dispatch_command.hpp"
#include "bridge/page_bridge.hpp"
#include "bundle/app_grant.hpp"
#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "net/runtime.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/fake/fake_web_view.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace quorvale::test {

// What the page would get back from one call.
struct Answer {
    bool resolved;
    nlohmann::json value;
};

// The program's pieces in memory, and a page of the main window on the own
// origin that can call commands through the message channel.
struct PageFixture {
    // The client's transfers complete from the process runtime into this
    // fixture's runtime: no such completion may still be under way when it goes.
    ~PageFixture() { settle_process_runtime(); }

    platform::fake::FakePlatform platform;
    std::shared_ptr<Client> client { make_test_client() };
    net::Runtime runtime { 2, 1 };
    AppHandle app { platform, runtime, client };
    bridge::PageBridge bridge { bundle::APP_GRANT, [this](bridge::Invocation invocation) { return app::dispatch_command(app, std::move(invocation)); } };

    std::shared_ptr<platform::fake::FakeReply> post(std::string const& body, std::string const& window = "main",
        std::string const& page_url = "quorvale://localhost/index.html")
    {
        auto reply = std::make_shared<platform::fake::FakeReply>();
        bridge.handle({ .window_label = window, .page_url = page_url }, body, reply);
        return reply;
    }

    Answer call(std::string const& command, nlohmann::json const& args = nlohmann::json::object(), std::string const& window = "main",
        std::string const& page_url = "quorvale://localhost/index.html")
    {
        auto reply = post(nlohmann::json { { "cmd", command }, { "args", args } }.dump(), window, page_url);
        EXPECT_TRUE(reply->wait()) << command;
        EXPECT_EQ(reply->answer_count(), 1) << command;
        return { reply->state() == platform::fake::FakeReply::State::Resolved, nlohmann::json::parse(reply->value()) };
    }
};

}
