// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "net/runtime.hpp"
#include "platform/fake/fake_platform.hpp"
#include "eventually.hpp"
#include "manual_clock.hpp"
#include "test_client.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::test {

// One native event as the pages received it: its name and the payload's
// JSON text exactly as written.
struct Emitted {
    std::string event;
    std::string payload;
    bool operator==(Emitted const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Emitted const& emitted)
{
    return out << emitted.event << " " << emitted.payload;
}

// Reads the events back out of the calls the program made in its pages:
// the deliver function with the arguments `event` and `text`.
inline std::vector<Emitted> emitted_events(platform::fake::FakePlatform const& platform)
{
    std::vector<Emitted> events;
    for (auto const& call : platform.page_calls()) {
        if (call.arguments.size() != 2 || call.arguments[0].name != "event" || call.arguments[1].name != "text")
            continue;
        events.push_back({ call.arguments[0].text, call.arguments[1].text });
    }
    return events;
}

// The program's pieces in memory: the fake desktop with its main window,
// a runtime whose waits the test completes, and the shared state.
struct EventsFixture {
    explicit EventsFixture(std::shared_ptr<Client> shared = make_test_client())
        : client(std::move(shared))
    {
    }
    // The client's transfers complete from the process runtime into this
    // fixture's runtime: no such completion may still be under way when it goes.
    ~EventsFixture() { settle_process_runtime(); }

    platform::fake::FakePlatform platform;
    std::shared_ptr<Client> client;
    std::shared_ptr<ManualClock> delay { std::make_shared<ManualClock>() };
    net::Runtime runtime { 2, 8, delay };
    AppHandle app { platform, runtime, client };

    std::shared_ptr<platform::fake::FakeWindow> add_main_window()
    {
        auto window = platform.create_window({ .label = "main", .title = "Quorvale Chat" }, {});
        return platform.window("main");
    }

    std::vector<Emitted> emitted() const { return emitted_events(platform); }

    std::vector<std::string> chat_events() const
    {
        std::vector<std::string> payloads;
        for (auto const& e : emitted())
            if (e.event == "chat-event")
                payloads.push_back(e.payload);
        return payloads;
    }
};

}
