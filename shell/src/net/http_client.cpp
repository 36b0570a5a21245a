// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "net/curl_easy.hpp"
#include "net/curl_share.hpp"
#include "net/http_transfer.hpp"
#include "net/root_certificates.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace quorvale::net {

namespace {

// Idle handles kept for their open connections; more run at once when
// needed, and the extra ones are closed when they finish.
constexpr std::size_t MAX_IDLE_HANDLES = 8;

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
    Shared(HttpClientSettings settings_, CurlShare share_, asio::any_io_executor executor_)
        : settings(std::move(settings_))
        , share(std::move(share_))
        , executor(std::move(executor_))
    {
    }

    // Declared before the handles so that it outlives every one of them.
    HttpClientSettings const settings;
    CurlShare share;
    asio::any_io_executor executor;
    std::mutex idle_mutex;
    std::vector<CurlEasy> idle;
    asio::thread_pool transfers { 16 };

    CurlEasy take()
    {
        {
            std::scoped_lock lock(idle_mutex);
            if (!idle.empty()) {
                CurlEasy easy = std::move(idle.back());
                idle.pop_back();
                return easy;
            }
        }
        return CurlEasy::create();
    }

    void give_back(CurlEasy easy)
    {
        std::scoped_lock lock(idle_mutex);
        if (idle.size() < MAX_IDLE_HANDLES)
            idle.push_back(std::move(easy));
    }

    TransferSettings transfer_settings() const
    {
        return { share.get(), settings.root_certificates, settings.connect_timeout };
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
    if (auto roots = check_root_certificates(settings.root_certificates); !roots)
        return std::unexpected(roots.error());
    if (settings.connect_timeout.count() <= 0)
        return std::unexpected(HttpError { HttpFailure::Setup, "connect time-out must be positive" });
    CurlShare share = CurlShare::create();
    if (!share)
        return std::unexpected(HttpError { HttpFailure::Setup, "cannot create the shared cookie store" });
    return HttpClient(std::make_shared<Shared>(std::move(settings), std::move(share), std::move(executor)));
}

namespace {

asio::awaitable<HttpResult<std::uint16_t>> run_transfer(std::shared_ptr<HttpClient::Shared> shared, HttpRequest request, StreamHandler handler)
{
    co_return co_await asio::co_spawn(
        shared->transfers,
        [&]() -> asio::awaitable<HttpResult<std::uint16_t>> {
            Transfer transfer(shared->take(), std::move(request), std::move(handler));
            if (auto configured = transfer.configure(shared->transfer_settings()); !configured)
                co_return std::unexpected(configured.error());
            auto result = transfer.finish(curl_easy_perform(transfer.handle()));
            shared->give_back(transfer.release());
            co_return result;
        },
        asio::use_awaitable);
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
