// SPDX-License-Identifier: MIT
#include "app/main_web_view.hpp"
#include "bridge/page_script.hpp"
#include "bundle/asset_table.hpp"
#include "fixture_assets.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

using namespace quorvale;
using nlohmann::json;

namespace {

std::optional<std::string> header(platform::SchemeResponse const& response, std::string_view name)
{
    for (auto const& h : response.headers) {
        if (h.name == name)
            return h.value;
    }
    return std::nullopt;
}

class MainWebView : public ::testing::Test {
protected:
    test::PageFixture fixture;
    bundle::AppContext context { bundle::create_app_context(bundle::AssetProvider(test::fixture_assets())) };

    std::shared_ptr<platform::fake::FakeWindow> open()
    {
        auto const& definition = context.windows.front();
        auto window = fixture.platform.create_window({ .label = std::string(definition.label) },
            app::main_web_view_setup(fixture.app, context, definition));
        EXPECT_TRUE(window);
        return fixture.platform.window("main");
    }
};

}

TEST_F(MainWebView, ServesTheFrontEndOnTheOwnOrigin)
{
    auto window = open();
    auto& page = window->page();
    EXPECT_EQ(page.setup().scheme, "quorvale");
    EXPECT_EQ(page.setup().start_url, "quorvale://localhost/index.html");
    EXPECT_EQ(page.current_url(), "quorvale://localhost/index.html");

    auto const index = page.request("quorvale://localhost/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(header(index, "Content-Type"), "text/html");
    auto const policy = header(index, "Content-Security-Policy");
    ASSERT_TRUE(policy);
    EXPECT_NE(policy->find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(policy->find("script-src 'self' 'sha256-"), std::string::npos);

    auto const css = page.request("quorvale://localhost/app.css?v=fixture");
    EXPECT_EQ(header(css, "Content-Type"), "text/css");
    EXPECT_FALSE(header(css, "Content-Security-Policy"));
}

TEST_F(MainWebView, RunsTheBridgeBeforeThePageAndCarriesItsCalls)
{
    auto window = open();
    auto& page = window->page();
    ASSERT_EQ(page.setup().scripts.size(), 1u);
    EXPECT_EQ(page.setup().scripts.front().source, bridge::page_script());
    EXPECT_EQ(page.setup().message_channel, "quorvale");

    auto reply = page.post_message(json { { "cmd", "viewing" }, { "args", { { "conversation", "c7" } } } }.dump());
    ASSERT_TRUE(reply->wait());
    EXPECT_EQ(reply->state(), platform::fake::FakeReply::State::Resolved);
    EXPECT_EQ(fixture.client->viewing_conversation.get(), "c7");

    // A page the main window somehow shows from elsewhere gets nothing.
    auto foreign = page.post_message(json { { "cmd", "viewing" }, { "args", { { "conversation", "x" } } } }.dump(), "https://example.com/");
    ASSERT_TRUE(foreign->wait());
    EXPECT_EQ(foreign->state(), platform::fake::FakeReply::State::Rejected);
    EXPECT_EQ(json::parse(foreign->value()), "Command viewing is not allowed");
    EXPECT_EQ(fixture.client->viewing_conversation.get(), "c7");
}

TEST_F(MainWebView, StaysOnTheOwnOriginAndOpensNoWindows)
{
    auto window = open();
    auto& page = window->page();
    EXPECT_EQ(page.navigate("quorvale://localhost/landing.html"), platform::NavigationDecision::Allow);
    EXPECT_EQ(page.navigate("https://example.com/"), platform::NavigationDecision::Deny);
    EXPECT_EQ(page.current_url(), "quorvale://localhost/landing.html");
    page.request_new_window("https://example.com/");
    EXPECT_EQ(fixture.platform.windows().size(), 1u);
    EXPECT_TRUE(fixture.platform.opened_urls().empty());
}

TEST_F(MainWebView, LeavesOutTheBridgeWhenItIsSwitchedOff)
{
    context.global_bridge = false;
    auto window = open();
    EXPECT_TRUE(window->page().setup().scripts.empty());
}
