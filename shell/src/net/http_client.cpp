// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "net/curl_easy.hpp"
#include "net/http_transfer.hpp"
#include "net/root_certificates.hpp"
#include "net/transfer_loop.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <utility>

namespace quorvale::net {

namespace {

HttpResult<void> start_libcurl()
{
    static CURLcode const started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK)
        return std::unexpected(HttpError { HttpFailure::Setup, curl_easy_strerror(started) });
    curl_version_info_data const* info = curl_version_info(CURLVERSION_NOW);
    // 7.80 brings the call-back that tells a connect failure from a late one.
    if (!info || info->version_num < 0x075000 || !(info->features & CURL_VERSION_SSL))
        return std::unexpected(HttpError { HttpFailure::Setup, "libcurl 7.80 or later with TLS is needed" });
    return {};
}

}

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

HttpResult<HttpClient> HttpClient::create(HttpClientSettings settings, asio::any_io_executor executor)
{
    if (auto started = start_libcurl(); !started)
        return std::unexpected(started.error());
    auto roots = RootCertificates::parse(settings.root_certificates);
    if (!roots)
        return std::unexpected(roots.error());
    // Parsed into the store; the text is not needed again.
    settings.root_certificates.clear();
    settings.root_certificates.shrink_to_fit();
    if (settings.connect_timeout.count() <= 0)
        return std::unexpected(HttpError { HttpFailure::Setup, "connect time-out must be positive" });
    auto loop = TransferLoop::create(std::move(executor));
    if (!loop)
        return std::unexpected(HttpError { HttpFailure::Setup, "cannot create the transfer loop and its shared cookie store" });
    return HttpClient(std::make_shared<Shared>(std::move(settings), std::move(*roots), std::move(loop)));
}

namespace {

// The loop's completion, handed back to the awaiting coroutine on its own
// executor.
template<typename Handler>
TransferLoop::Completion resume_with(Handler handler)
{
    return [handler = std::move(handler)](CURLcode result) mutable {
        auto const executor = asio::get_associated_executor(handler);
        asio::post(executor, [handler = std::move(handler), result]() mutable { handler(result); });
    };
}

asio::awaitable<HttpResult<std::uint16_t>> run_transfer(std::shared_ptr<HttpClient::Shared> shared, HttpRequest request, StreamHandler handler)
{
    Transfer transfer(CurlEasy::create(), std::move(request), std::move(handler));
    if (auto configured = transfer.configure(shared->transfer_settings()); !configured)
        co_return std::unexpected(configured.error());
    CURLcode const result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(CURLcode)>(
        [&](auto completion) { shared->loop->start(transfer, resume_with(std::move(completion))); },
        asio::use_awaitable);
    co_return transfer.finish(result);
}

asio::awaitable<HttpResult<HttpResponse>> collect(asio::awaitable<HttpResult<std::uint16_t>> streamed, std::shared_ptr<HttpResponse> response)
{
    auto status = co_await std::move(streamed);
    if (!status)
        co_return std::unexpected(status.error());
    response->status = *status;
    co_return std::move(*response);
}

}

asio::awaitable<HttpResult<HttpResponse>> HttpClient::fetch(HttpRequest const& request) const
{
    auto response = std::make_shared<HttpResponse>();
    StreamHandler collecting {
        .on_head = [response](std::uint16_t, std::vector<HttpHeader> const& headers) {
            response->headers = headers;
            return true;
        },
        .on_chunk = [response](std::string_view chunk) {
            response->body += chunk;
            return true;
        },
    };
    return collect(stream(request, std::move(collecting)), std::move(response));
}

asio::awaitable<HttpResult<std::uint16_t>> HttpClient::stream(HttpRequest const& request, StreamHandler handler) const
{
    // The request is copied now, so the caller's may end before the call runs.
    return run_transfer(m_shared, request, std::move(handler));
}

}
