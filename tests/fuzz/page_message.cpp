// SPDX-License-Identifier: MIT
// The page message and argument readers: whatever a page posts, from
// whichever window and origin, gets exactly one answer, and that answer is
// JSON. Commands that run as tasks are left out: they reach the network and
// the credential store, which have their own harnesses and tests.
#include "app/commands/dispatch_command.hpp"
#include "bridge/page_bridge.hpp"
#include "bundle/app_grant.hpp"
#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "net/build_settings.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/fake/fake_web_view.hpp"

#include "fuzz_check.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace quorvale;

namespace {

// Hands each fuzz input to the bridge as a message posted by a page and checks that its reply gets
// exactly one answer, in JSON. The first byte picks one of four senders and the rest is the
// message body, so one input decides both who asks and what is asked. Invocations that the bridge
// makes of a message go to the command dispatcher together with the app handle. One set of these
// objects serves all inputs of a process, so state left behind by a command is there for the next
// input.
struct Program {
    // Members go in reverse order: the page, whose callback uses the app, is destroyed first, and
    // the platform and runtime the app was built on last.
    platform::fake::FakePlatform platform;
    net::Runtime runtime { 1, 1 };
    std::shared_ptr<Client> client;
    std::unique_ptr<AppHandle> app;
    std::unique_ptr<bridge::PageBridge> page;

    Program()
    {
        auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, runtime.executor());
        if (!http)
            std::abort();
        client = std::make_shared<Client>(std::move(*http));
        app = std::make_unique<AppHandle>(platform, runtime, client);
        page = std::make_unique<bridge::PageBridge>(bundle::APP_GRANT, [this](bridge::Invocation invocation) {
            return app::dispatch_command(*app, std::move(invocation));
        });
    }
};

bool is_task_command(nlohmann::json const& message)
{
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return false;
    auto const name = message["cmd"].get<std::string>();
    return name == "request" || name == "resume" || name == "login" || name == "subscribe";
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Program program;
    if (size == 0)
        return 0;
    static std::array<platform::MessageSender, 4> const senders { {
        { .window_label = "main", .page_url = "quorvale://localhost/index.html" },
        { .window_label = "main", .page_url = "https://chat.example.com/" },
        { .window_label = "other", .page_url = "quorvale://localhost/index.html" },
        { .window_label = "main", .page_url = "" },
    } };
    auto const& sender = senders[data[0] % senders.size()];
    std::string const body(reinterpret_cast<char const*>(data) + 1, size - 1);
    // With exceptions off, a text that is no JSON parses to a discarded value, which is no object,
    // so malformed bodies still reach the bridge.
    if (is_task_command(nlohmann::json::parse(body, nullptr, false)))
        return 0;

    auto reply = std::make_shared<platform::fake::FakeReply>();
    program.page->handle(sender, body, reply);
    FUZZ_CHECK(reply->answer_count() == 1);
    FUZZ_CHECK(nlohmann::json::accept(reply->value()));
    return 0;
}
