// SPDX-License-Identifier: MIT
#include "net/http_transfer.hpp"

#include "net/curl_failure.hpp"
#include "net/header_lines.hpp"
#include "net/request_headers.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

namespace quorvale::net {

namespace {

// The state of one call, reached from libcurl's callbacks.
struct Transfer {
    CURL* easy;
    StreamHandler const& handler;
    std::vector<HttpHeader> headers;
    std::uint16_t status { 0 };
    bool head_delivered { false };
    bool connected { false };
    bool stopped_by_caller { false };
    std::exception_ptr thrown;
    std::array<char, CURL_ERROR_SIZE> error_text {};
};

// Calls a handler of the caller; an exception cannot cross libcurl, so it
// stops the transfer and is raised again once libcurl has returned.
template<typename F>
bool call_handler(Transfer& transfer, F&& call)
{
    try {
        if (call())
            return true;
        transfer.stopped_by_caller = true;
    } catch (...) {
        transfer.thrown = std::current_exception();
    }
    return false;
}

bool deliver_head(Transfer& transfer)
{
    transfer.head_delivered = true;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 999L));
    if (!transfer.handler.on_head)
        return true;
    return call_handler(transfer, [&] {
        return transfer.handler.on_head(transfer.status, transfer.headers);
    });
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    std::string_view const line(data, length);
    // Trailers after the body are not part of the head.
    if (transfer.head_delivered)
        return length;
    try {
        switch (read_head_line(line, transfer.headers)) {
        case HeadLine::End: {
            long status = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            // The head of an interim answer (100, 103) is not the answer's.
            if (status >= 100 && status < 200)
                return length;
            return deliver_head(transfer) ? length : 0;
        }
        case HeadLine::Status:
        case HeadLine::Field:
            return length;
        }
    } catch (...) {
        transfer.thrown = std::current_exception();
        return 0;
    }
    return length;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    if (!transfer.head_delivered && !deliver_head(transfer))
        return 0;
    if (!transfer.handler.on_chunk || length == 0)
        return length;
    bool const go_on = call_handler(transfer, [&] {
        return transfer.handler.on_chunk(std::string_view(data, length));
    });
    return go_on ? length : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    return call_handler(transfer, [&] { return transfer.handler.keep_going(); }) ? 0 : 1;
}

int on_connected(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Collects the first failing setopt, so configuration reads as one list.
class Options {
public:
    explicit Options(CURL* easy)
        : m_easy(easy)
    {
    }

    template<typename T>
    void set(CURLoption option, T value)
    {
        if (m_result == CURLE_OK)
            m_result = curl_easy_setopt(m_easy, option, value);
    }

    CURLcode result() const { return m_result; }

private:
    CURL* m_easy;
    CURLcode m_result { CURLE_OK };
};

// Leaves nothing of one call in the pooled handle, however the call ends.
class CallScope {
public:
    explicit CallScope(CURL* easy)
        : m_easy(easy)
    {
    }
    ~CallScope()
    {
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        // A reset forgets the cookie file list without freeing it; the
        // cookies themselves stay in the share.
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    }
    CallScope(CallScope const&) = delete;
    CallScope& operator=(CallScope const&) = delete;

private:
    CURL* m_easy;
};

bool sends_body(HttpRequest const& request)
{
    // Methods that carry a body send an empty one rather than none, so that
    // servers see Content-Length: 0 instead of waiting or refusing.
    return request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

HttpError setup_failure(std::string message)
{
    return { HttpFailure::Setup, std::move(message) };
}

}

HttpResult<std::uint16_t> perform_transfer(
    CurlEasy& easy, TransferSettings const& settings, HttpRequest const& request, StreamHandler const& handler)
{
    if (!is_http_token(request.method))
        return std::unexpected(setup_failure("invalid request method"));
    if (request.url.empty() || request.url.find('\0') != std::string::npos)
        return std::unexpected(setup_failure("invalid request URL"));
    auto headers = request_header_list(request);
    if (!headers)
        return std::unexpected(headers.error());

    Transfer transfer { .easy = easy.get(), .handler = handler };
    curl_blob roots {
        .data = const_cast<char*>(settings.root_certificates.data()),
        .len = settings.root_certificates.size(),
        .flags = CURL_BLOB_NOCOPY,
    };

    easy.reset();
    CallScope const scope(easy.get());
    Options options(easy.get());
    options.set(CURLOPT_ERRORBUFFER, transfer.error_text.data());
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_URL, request.url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    options.set(CURLOPT_SHARE, settings.share);
    // An empty file name turns the cookie engine on without reading a file;
    // no cookie jar file is ever named, so cookies stay in memory.
    options.set(CURLOPT_COOKIEFILE, "");
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    if (request.timeout.count() > 0)
        options.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Only the carried roots are trusted: libcurl's built-in bundle file
    // and certificate folder (the system store) are switched off.
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    options.set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    options.set(CURLOPT_CAINFO_BLOB, &roots);
    options.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    options.set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    options.set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    options.set(CURLOPT_HTTPHEADER, headers->get());

    if (request.method == "HEAD") {
        options.set(CURLOPT_NOBODY, 1L);
    } else if (sends_body(request)) {
        std::string_view const body = request.body ? std::string_view(*request.body) : std::string_view();
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        options.set(CURLOPT_POSTFIELDS, body.data());
        if (request.method != "POST")
            options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        options.set(CURLOPT_HTTPGET, 1L);
        if (request.method != "GET")
            options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    options.set(CURLOPT_HEADERFUNCTION, on_header_line);
    options.set(CURLOPT_HEADERDATA, &transfer);
    options.set(CURLOPT_WRITEFUNCTION, on_body_data);
    options.set(CURLOPT_WRITEDATA, &transfer);
    options.set(CURLOPT_PREREQFUNCTION, on_connected);
    options.set(CURLOPT_PREREQDATA, &transfer);
    if (handler.keep_going) {
        // libcurl calls this at least about once a second, also while the
        // connection idles, so a caller can stop a quiet stream promptly.
        options.set(CURLOPT_NOPROGRESS, 0L);
        options.set(CURLOPT_XFERINFOFUNCTION, on_progress);
        options.set(CURLOPT_XFERINFODATA, &transfer);
    }
    if (options.result() != CURLE_OK)
        return std::unexpected(curl_failure(options.result(), {}, {}));

    CURLcode const result = curl_easy_perform(easy.get());

    if (transfer.thrown)
        std::rethrow_exception(transfer.thrown);
    if (result != CURLE_OK) {
        FailureContext const context {
            .connected = transfer.connected,
            .stopped_by_caller = transfer.stopped_by_caller,
            .call_limit_first = request.timeout.count() > 0 && request.timeout <= settings.connect_timeout,
        };
        return std::unexpected(curl_failure(result, context, transfer.error_text.data()));
    }
    if (!transfer.head_delivered && !deliver_head(transfer)) {
        if (transfer.thrown)
            std::rethrow_exception(transfer.thrown);
        return std::unexpected(HttpError { HttpFailure::Aborted, "stopped by the caller" });
    }
    return transfer.status;
}

}
