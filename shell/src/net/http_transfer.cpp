// SPDX-License-Identifier: MIT
#include "net/http_transfer.hpp"

#include "net/curl_failure.hpp"
#include "net/header_lines.hpp"
#include "net/request_headers.hpp"
#include "platform/trace/leg_trace.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <utility>

namespace quorvale::net {

namespace {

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

bool sends_body(HttpRequest const& request)
{
    // Methods that carry a body send an empty one rather than none, so that
    // servers see Content-Length: 0 instead of waiting or refusing.
    return request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

Error setup_failure(std::string message)
{
    return { ErrorKind::Invalid, std::move(message) };
}

long status_of(CURL* easy)
{
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}

Transfer::Transfer(CurlEasy easy, HttpRequest request, StreamHandler handler)
    : m_easy(std::move(easy))
    , m_request(std::move(request))
    , m_handler(std::move(handler))
{
}

Transfer::~Transfer()
{
    forget_call();
}

void Transfer::forget_call()
{
    if (!m_easy)
        return;
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    // A reset forgets the cookie file list without freeing it; the cookies
    // themselves stay in the share.
    curl_easy_setopt(m_easy.get(), CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
}

std::chrono::milliseconds Transfer::connect_limit() const
{
    if (m_request.timeout.count() > 0)
        return std::min(m_request.timeout, m_connect_timeout);
    return m_connect_timeout;
}

std::optional<ConnectionName> Transfer::connection() const
{
    if (!m_connected)
        return std::nullopt;
    char* local_address = nullptr;
    char* server_address = nullptr;
    ConnectionName name { {}, -1, {}, -1 };
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_LOCAL_IP, &local_address) != CURLE_OK || !local_address
        || curl_easy_getinfo(m_easy.get(), CURLINFO_LOCAL_PORT, &name.local_port) != CURLE_OK || name.local_port <= 0
        || curl_easy_getinfo(m_easy.get(), CURLINFO_PRIMARY_IP, &server_address) != CURLE_OK || !server_address
        || curl_easy_getinfo(m_easy.get(), CURLINFO_PRIMARY_PORT, &name.server_port) != CURLE_OK || name.server_port <= 0)
        return std::nullopt;
    name.local_address = local_address;
    name.server_address = server_address;
    return name;
}

void Transfer::retire_connection()
{
    curl_easy_setopt(m_easy.get(), CURLOPT_FORBID_REUSE, 1L);
}

bool Transfer::keep_going()
{
    return call_handler([&] { return m_handler.keep_going(); });
}

// Calls a handler of the caller; an exception cannot cross libcurl, so it
// stops the transfer and is raised again once libcurl has returned.
template<typename F>
bool Transfer::call_handler(F&& call)
{
    try {
        if (call())
            return true;
        m_stopped_by_caller = true;
    } catch (...) {
        m_thrown = std::current_exception();
    }
    // A stopped call's answer may still be coming. On HTTP/2 libcurl 7.88
    // queues the stream's reset but sends it only with the connection's next
    // outgoing frame, so a connection that no other call uses would keep the
    // server writing to it: it is closed instead. One that others use stays,
    // and the transfer loop has the reset sent.
    curl_easy_setopt(m_easy.get(), CURLOPT_FORBID_REUSE, 1L);
    return false;
}

bool Transfer::deliver_head()
{
    m_head_delivered = true;
    trace::note(trace::Leg::HeadArrived, this);
    m_status = static_cast<std::uint16_t>(std::clamp(status_of(m_easy.get()), 0L, 999L));
    if (!m_handler.on_head)
        return true;
    return call_handler([&] { return m_handler.on_head(m_status, m_headers); });
}

std::size_t Transfer::on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    std::string_view const line(data, length);
    transfer.m_heard_back = true;
    // Trailers after the body are not part of the head.
    if (transfer.m_head_delivered)
        return length;
    try {
        switch (read_head_line(line, transfer.m_headers)) {
        case HeadLine::End: {
            // The head of an interim answer (100, 103) is not the answer's.
            long const status = status_of(transfer.m_easy.get());
            if (status >= 100 && status < 200)
                return length;
            return transfer.deliver_head() ? length : 0;
        }
        case HeadLine::Status:
        case HeadLine::Field:
            return length;
        }
    } catch (...) {
        transfer.m_thrown = std::current_exception();
        return 0;
    }
    return length;
}

std::size_t Transfer::on_body_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    trace::note(trace::Leg::BodyChunk, &transfer);
    transfer.m_heard_back = true;
    if (!transfer.m_head_delivered && !transfer.deliver_head())
        return 0;
    if (!transfer.m_handler.on_chunk || length == 0)
        return length;
    bool const go_on = transfer.call_handler([&] { return transfer.m_handler.on_chunk(std::string_view(data, length)); });
    return go_on ? length : 0;
}

int Transfer::on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.call_handler([&] { return transfer.m_handler.keep_going(); }) ? 0 : 1;
}

int Transfer::on_connected(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->m_connected = true;
    return CURL_PREREQFUNC_OK;
}

CURLcode Transfer::on_tls_context(CURL*, void* ssl_context, void* root_store)
{
    // Replaces whatever store libcurl set up: only the carried roots count.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(root_store));
    return CURLE_OK;
}

Result<> Transfer::configure(TransferSettings const& settings)
{
    if (!is_http_token(m_request.method))
        return std::unexpected(setup_failure("invalid request method"));
    if (m_request.url.empty() || m_request.url.find('\0') != std::string::npos)
        return std::unexpected(setup_failure("invalid request URL"));
    auto headers = request_header_list(m_request);
    if (!headers)
        return std::unexpected(headers.error());
    m_header_list = std::move(*headers);
    m_connect_timeout = settings.connect_timeout;

    m_easy.reset();
    Options options(m_easy.get());
    options.set(CURLOPT_ERRORBUFFER, m_error_text.data());
    options.set(CURLOPT_NOSIGNAL, 1L);
    options.set(CURLOPT_URL, m_request.url.c_str());
    options.set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/2 where the server takes it through ALPN, HTTP/1.1 where it does
    // not (and on plain http). A call that finds a connection to the server
    // still being set up waits for that one's ALPN answer instead of opening
    // its own, so that a burst of calls shares one HTTP/2 connection; when
    // the answer is HTTP/1.1 the others open their own. The transfer loop
    // holds such a wait to the connect limit, which libcurl does not.
    options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    options.set(CURLOPT_PIPEWAIT, 1L);
    options.set(CURLOPT_SHARE, settings.share);
    // An empty file name turns the cookie engine on without reading a file;
    // no cookie jar file is ever named, so cookies stay in memory.
    options.set(CURLOPT_COOKIEFILE, "");
    // The call's own limit is kept by the transfer loop, not by libcurl:
    // at it, the loop decides what becomes of the connection as well.
    options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    // Only the carried roots are trusted: libcurl's built-in bundle file
    // and certificate folder (the system store) are switched off, and each
    // new TLS connection gets the store parsed once at start.
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    options.set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    options.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    options.set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    options.set(CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
    options.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(settings.root_store));
    options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    options.set(CURLOPT_HTTPHEADER, m_header_list.get());

    if (m_request.method == "HEAD") {
        options.set(CURLOPT_NOBODY, 1L);
    } else if (sends_body(m_request)) {
        std::string_view const body = m_request.body ? std::string_view(*m_request.body) : std::string_view();
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        options.set(CURLOPT_POSTFIELDS, body.data());
        if (m_request.method != "POST")
            options.set(CURLOPT_CUSTOMREQUEST, m_request.method.c_str());
    } else {
        options.set(CURLOPT_HTTPGET, 1L);
        if (m_request.method != "GET")
            options.set(CURLOPT_CUSTOMREQUEST, m_request.method.c_str());
    }

    options.set(CURLOPT_HEADERFUNCTION, on_header_line);
    options.set(CURLOPT_HEADERDATA, this);
    options.set(CURLOPT_WRITEFUNCTION, on_body_data);
    options.set(CURLOPT_WRITEDATA, this);
    options.set(CURLOPT_PREREQFUNCTION, on_connected);
    options.set(CURLOPT_PREREQDATA, this);
    if (m_handler.keep_going) {
        // libcurl calls this while data moves; the transfer loop asks once a
        // second besides, so a caller can stop a quiet stream promptly.
        options.set(CURLOPT_NOPROGRESS, 0L);
        options.set(CURLOPT_XFERINFOFUNCTION, on_progress);
        options.set(CURLOPT_XFERINFODATA, this);
    }
    if (options.result() != CURLE_OK)
        return std::unexpected(curl_failure(options.result(), {}, {}));
    return {};
}

Result<std::uint16_t> Transfer::finish(CURLcode result)
{
    if (m_thrown)
        std::rethrow_exception(std::exchange(m_thrown, nullptr));
    if (result != CURLE_OK) {
        FailureContext const context {
            .connected = m_connected,
            .stopped_by_caller = m_stopped_by_caller,
            .call_limit_first = m_request.timeout.count() > 0 && m_request.timeout <= m_connect_timeout,
        };
        return std::unexpected(curl_failure(result, context, m_error_text.data()));
    }
    // libcurl ends a transfer without an error when the connection closes
    // inside the answer's head. Without the blank line that ends it there
    // was no answer: its status line must not count as one.
    if (!m_head_delivered)
        return fail(ErrorKind::Other, "the answer's head was cut short");
    return m_status;
}

}
