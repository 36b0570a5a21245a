// SPDX-License-Identifier: MIT
#include "net/curl_failure.hpp"

#include <string>

namespace quorvale::net {

namespace {

// Turns a libcurl result code into an error for the client's callers. The code picks the kind,
// helped by the call's context where one code has several causes; the message is libcurl's own
// text, followed by the detail if there is one.
ErrorKind failure_kind(CURLcode code, FailureContext context)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_FAILED_INIT:
        return ErrorKind::Invalid;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return ErrorKind::Unavailable;
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl reports both limits with one code. Before the request went
        // out, the connect limit ran out unless the call's own was shorter.
        return context.connected || context.call_limit_first ? ErrorKind::Timeout
                                                             : ErrorKind::Unavailable;
    // A refused certificate and a failed handshake share one kind, and so do local TLS set-up
    // faults such as an unreadable CA file.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return ErrorKind::Insecure;
    // libcurl reports these codes whenever a callback ends the transfer, so only the flag tells a
    // caller's stop from a callback that failed by itself.
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return context.stopped_by_caller ? ErrorKind::Cancelled : ErrorKind::Other;
    // Codes not listed, such as a connection lost while receiving, end here.
    default:
        return ErrorKind::Other;
    }
}

}

Error curl_failure(CURLcode code, FailureContext context, std::string_view detail)
{
    std::string message = curl_easy_strerror(code);
    if (!detail.empty()) {
        message += ": ";
        message += detail;
    }
    return { failure_kind(code, context), std::move(message) };
}

}
