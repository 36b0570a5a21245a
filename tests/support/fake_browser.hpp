// SPDX-License-Identifier: MIT
#pragma once

#include "base64url_decode.hpp"
#include "chat_server.hpp"
#include "loopback_client.hpp"

#include "platform/error.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::test {

// Plays the user's browser for the desktop sign-in: it reads the hand-off
// from the URL it is opened with, gets a code for the challenge from the
// chat server as a signed-in person's approval would, and returns to the
// program's loopback listener with the code and the state. It does so on a
// thread of its own, since opening a browser does not wait for it.
class FakeBrowser {
public:
    enum class Behaviour {
        Approve,   // as above
        Ignore,    // the user never approves
        Fail,      // the desktop has no browser to open
    };

    FakeBrowser(ChatServer const& server, Behaviour behaviour = Behaviour::Approve)
        : m_server(server)
        , m_behaviour(behaviour)
    {
    }
    ~FakeBrowser() { finish(); }

    std::function<Result<>(std::string const&)> opener()
    {
        return [this](std::string const& url) -> Result<> {
            std::lock_guard lock(m_mutex);
            m_urls.push_back(url);
            if (m_behaviour == Behaviour::Fail)
                return fail(ErrorKind::Other, "no application opens this link");
            if (m_behaviour == Behaviour::Approve)
                m_threads.emplace_back([this, url] { approve(url); });
            return {};
        };
    }

    void finish()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
    }

    std::vector<std::string> urls() const
    {
        std::lock_guard lock(m_mutex);
        return m_urls;
    }

    // The hand-off of the last URL opened, decoded; null when it is none.
    nlohmann::ordered_json handoff() const
    {
        auto const all = urls();
        if (all.empty())
            return nullptr;
        return decode(all.back());
    }

    // What the listener answered the browser, once it has.
    std::optional<std::string> reply() const
    {
        std::lock_guard lock(m_mutex);
        return m_reply;
    }
    std::string code() const
    {
        std::lock_guard lock(m_mutex);
        return m_code;
    }

private:
    nlohmann::ordered_json decode(std::string const& url) const
    {
        auto const prefix = m_server.origin() + "/#desktop=";
        if (!url.starts_with(prefix))
            return nullptr;
        auto const json = base64url_decode(std::string_view(url).substr(prefix.size()));
        if (!json)
            return nullptr;
        return nlohmann::ordered_json::parse(*json, nullptr, false);
    }

    void approve(std::string const& url)
    {
        auto const handoff = decode(url);
        if (!handoff.is_object())
            return;
        std::string code;
        try {
            code = m_server.control("POST", "/codes", { { "email", "alex@quorvale.example" }, { "challenge", handoff.at("challenge") } })
                              .at("code")
                              .get<std::string>();
        } catch (std::exception const&) {
            return;   // the test sees no reply
        }
        LoopbackClient tab(handoff.at("port").get<std::uint16_t>());
        tab.send("GET /callback?code=" + code + "&state=" + handoff.at("state").get<std::string>()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n");
        auto reply = tab.read_to_close();
        std::lock_guard lock(m_mutex);
        m_code = code;
        m_reply = std::move(reply);
    }

    ChatServer const& m_server;
    Behaviour const m_behaviour;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_urls;
    std::vector<std::thread> m_threads;
    std::optional<std::string> m_reply;
    std::string m_code;
};

}
