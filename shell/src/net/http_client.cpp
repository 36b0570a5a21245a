// SPDX-License-Identifier: MIT
#include "net/http_client.hpp"

#include "net/curl_easy.hpp"
#include "net/curl_share.hpp"
#include "net/http_transfer.hpp"
#include "net/root_certificates.hpp"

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
    Shared(HttpClientSettings settings_, CurlShare share_)
        : settings(std::move(settings_))
        , share(std::move(share_))
    {
    }

    // Declared before the handles so that it outlives every one of them.
    HttpClientSettings const settings;
    CurlShare share;
    std::mutex idle_mutex;
    std::vector<CurlEasy> idle;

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

    // Holds a pooled handle for one call and returns it however the call ends.
    class Lease {
    public:
        explicit Lease(Shared& shared)
            : m_shared(shared)
            , m_easy(shared.take())
        {
        }
        ~Lease()
        {
            if (m_easy)
                m_shared.give_back(std::move(m_easy));
        }
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;

        CurlEasy& operator*() { return m_easy; }

    private:
        Shared& m_shared;
        CurlEasy m_easy;
    };

    TransferSettings transfer_settings() const
    {
        return { share.get(), settings.root_certificates, settings.connect_timeout };
    }
};

HttpClient::HttpClient(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

HttpResult<HttpClient> HttpClient::create(HttpClientSettings settings)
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
    return HttpClient(std::make_shared<Shared>(std::move(settings), std::move(share)));
}

HttpResult<HttpResponse> HttpClient::send(HttpRequest const& request) const
{
    HttpResponse response;
    StreamHandler const collect {
        .on_head = [&](std::uint16_t, std::vector<HttpHeader> const& headers) {
            response.headers = headers;
            return true;
        },
        .on_chunk = [&](std::string_view chunk) {
            response.body += chunk;
            return true;
        },
    };
    auto status = stream(request, collect);
    if (!status)
        return std::unexpected(status.error());
    response.status = *status;
    return response;
}

HttpResult<std::uint16_t> HttpClient::stream(HttpRequest const& request, StreamHandler const& handler) const
{
    Shared::Lease easy(*m_shared);
    if (!*easy)
        return std::unexpected(HttpError { HttpFailure::Setup, "cannot create a transfer handle" });
    return perform_transfer(*easy, m_shared->transfer_settings(), request, handler);
}

}
