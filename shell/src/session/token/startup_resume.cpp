// SPDX-License-Identifier: MIT
#include "session/token/startup_resume.hpp"

#include "session/token/resume_session.hpp"

#include <optional>

namespace quorvale::session {

namespace {

// Runs a resume ahead of the page and leaves its result in the client's startup_resume for the
// page to collect. begin_startup_resume arms that slot and spawns the task, which holds a
// shared_ptr to keep the client alive. resume_for_page takes the result, or resumes by itself when
// there is none.
asio::awaitable<void> run_startup_resume(std::shared_ptr<Client> client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // Three states: true, false, or empty when another try might end differently.
    std::optional<bool> answer;
    try {
        switch (co_await resume_outcome(*client, runtime, tokens, std::move(server_origin))) {
        case ResumeOutcome::Resumed:
            answer = true;
            break;
        case ResumeOutcome::NoToken:
        case ResumeOutcome::Refused:
            answer = false;
            break;
        case ResumeOutcome::Failed:
            break;
        }
    } catch (...) {
        // No answer to hand on: the page's resume runs one of its own.
    }
    // Reached after an exception too, so the slot armed by expect() is given a result, even an
    // empty one.
    client->startup_resume.give(answer);
}

}

void begin_startup_resume(std::shared_ptr<Client> client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // Arm before spawning: the task may finish on another thread first, and the next line moves
    // `client` away.
    client->startup_resume.expect();
    runtime.spawn(run_startup_resume(std::move(client), runtime, tokens, std::move(server_origin)));
}

asio::awaitable<bool> resume_for_page(Client& client, net::Runtime& runtime, DeviceTokenStore tokens, std::string server_origin)
{
    // Tests whether a value is present, not what it is, so an early false is returned without a
    // second resume.
    if (auto const early = co_await client.startup_resume.take())
        co_return *early;
    co_return co_await resume(client, runtime, tokens, std::move(server_origin));
}

}
