// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "net/curl_easy.hpp"
#include "net/http_transfer.hpp"
#include "net/root_certificates.hpp"
#include "net/transfer_loop.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/defer.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <utility>

namespace quorvale::net {

namespace {

// Runs HTTP calls as coroutines over one transfer loop. Creating a client checks libcurl, parses
// the roots and makes the loop, then keeps them in a shared state that copies and calls hold. A
// streamed call builds a transfer, gives it to the loop and resumes with its result. The judged
// fetch is a stream whose handlers gather the answer into a record, and the plain fetch is a
// judged one that accepts any head but fails when the body did.
Result<> start_libcurl()
{
    // A function-local static runs the global set-up once, even when threads create clients
    // together; a failure is kept and reported to each later call.
    static CURLcode const started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK)
        return fail(ErrorKind::Unavailable, curl_easy_strerror(started));
    curl_version_info_data const* info = curl_version_info(CURLVERSION_NOW);
    // 7.80 brings the call-back that tells a connect failure from a late one.
    if (!info || info->version_num < 0x075000 || !(info->features & CURL_VERSION_SSL))
        return fail(ErrorKind::Unavailable, "libcurl 7.80 or later with TLS is needed");
    return {};
}

}

// Each client copy holds this, and so does each call's coroutine frame, so the loop is not closed
// under a call that is still waiting.
struct HttpClient::Shared {
    Shared(HttpClientSettings settings_, RootCertificates roots_, std::shared_ptr<TransferLoop> loop_)
        : settings(std::move(settings_))
        , roots(std::move(roots_))
        , loop(std::move(loop_))
    {
    }
    ~Shared() { loop->close(); }
    Shared(Shared const&) = delete;
    Shared& operator=(Shared const&) = delete;

    HttpClientSettings const settings;
    RootCertificates const roots;
    std::shared_ptr<TransferLoop> const loop;

    TransferSettings transfer_settings() const
    {
        return { loop->share(), roots.store(), settings.connect_timeout };
    }
};

HttpClient::HttpClient(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

Result<HttpClient> HttpClient::create(HttpClientSettings settings, asio::any_io_executor executor)
{
    if (auto started = start_libcurl(); !started)
        return std::unexpected(started.error());
    auto roots = RootCertificates::parse(settings.root_certificates);
    if (!roots)
        return std::unexpected(roots.error());
    // Parsed into the store; the text is not needed again.
    settings.root_certificates.clear();
    // Clearing alone may keep the buffer; this asks for its memory back.
    settings.root_certificates.shrink_to_fit();
    if (settings.connect_timeout.count() <= 0)
        return fail(ErrorKind::Invalid, "connect time-out must be positive");
    auto loop = TransferLoop::create(std::move(executor));
    if (!loop)
        return std::unexpected(std::move(loop.error()));
    return HttpClient(std::make_shared<Shared>(std::move(settings), std::move(*roots), std::move(*loop)));
}

namespace {

// The loop's completion, handed back to the awaiting coroutine on its own
// executor: deferred, so that the worker that saw the transfer end goes on
// with the call once the loop is done, rather than waking another one.
template<typename Handler>
TransferLoop::Completion resume_with(Handler handler)
{
    return [handler = std::move(handler)](CURLcode result) mutable {
        // Fetched before the handler is moved into the deferred lambda, which leaves the original
        // moved-from.
        auto const executor = asio::get_associated_executor(handler);
        asio::defer(executor, [handler = std::move(handler), result]() mutable { handler(result); });
    };
}

// Takes its arguments by value because the body starts only when awaited; the frame then owns all
// that the call needs.
asio::awaitable<Result<std::uint16_t>> run_transfer(std::shared_ptr<HttpClient::Shared> shared, HttpRequest request, StreamHandler handler)
{
    auto easy = CurlEasy::create();
    if (!easy)
        co_return std::unexpected(std::move(easy.error()));
    // The loop works on this object by reference. It stays in the suspended frame until the
    // completion resumes the call, so it must not be moved or destroyed in between.
    Transfer transfer(std::move(*easy), std::move(request), std::move(handler));
    if (auto configured = transfer.configure(shared->transfer_settings()); !configured)
        co_return std::unexpected(configured.error());
    auto initiate = [&](auto completion) { shared->loop->start(transfer, resume_with(std::move(completion))); };
    CURLcode const result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(CURLcode)>(initiate, asio::use_awaitable);
    co_return transfer.finish(result);
}

// What a judged call has seen so far, filled in by its stream handler.
struct Judging {
    HttpResponse response;
    bool answered { false };
};

// Separates a call that got no head, which fails, from one whose body broke off. If a 200 head
// arrives and the connection then drops, the result holds status 200 and the partial body, with
// the error in body_read.
asio::awaitable<Result<JudgedResponse>> judge(asio::awaitable<Result<std::uint16_t>> streamed, std::shared_ptr<Judging> judging)
{
    auto const status = co_await std::move(streamed);
    if (!judging->answered) {
        if (!status)
            co_return std::unexpected(status.error());
        // Even a transfer that ended well is a failure here if no head was ever handed over.
        co_return fail(ErrorKind::Other, "the call ended without an answer");
    }
    JudgedResponse judged { .response = std::move(judging->response), .body_read = {} };
    if (!status)
        judged.body_read = std::unexpected(status.error());
    co_return judged;
}

asio::awaitable<Result<HttpResponse>> whole(asio::awaitable<Result<JudgedResponse>> judged)
{
    auto answer = co_await std::move(judged);
    if (!answer)
        co_return std::unexpected(answer.error());
    // A partial body is not handed out: its error replaces the answer.
    if (!answer->body_read)
        co_return std::unexpected(answer->body_read.error());
    co_return std::move(answer->response);
}

}

asio::awaitable<Result<HttpResponse>> HttpClient::fetch(HttpRequest const& request) const
{
    // The null check means that the body is wanted whatever the head says.
    return whole(fetch_judged(request, nullptr));
}

asio::awaitable<Result<JudgedResponse>> HttpClient::fetch_judged(HttpRequest const& request, HeadCheck wants_body) const
{
    // Shared by both callbacks and the judging coroutine, so it lasts until the last of them is
    // gone.
    auto judging = std::make_shared<Judging>();
    StreamHandler handler {
        .on_head = [judging, wants_body = std::move(wants_body)](std::uint16_t status, std::vector<HttpHeader> const& headers) {
            // Set before the check runs, so an answer whose body is declined still counts as one.
            judging->answered = true;
            judging->response.status = status;
            judging->response.headers = headers;
            return !wants_body || wants_body(status, headers);
        },
        .on_chunk = [judging](std::string_view chunk) {
            judging->response.body += chunk;
            return true;
        },
    };
    // This function is no coroutine, so the request is copied before it returns, while the
    // caller's reference is still valid.
    return judge(stream(request, std::move(handler)), std::move(judging));
}

asio::awaitable<Result<std::uint16_t>> HttpClient::stream(HttpRequest const& request, StreamHandler handler) const
{
    // The request is copied now, so the caller's may end before the call runs.
    return run_transfer(m_shared, request, std::move(handler));
}

}
