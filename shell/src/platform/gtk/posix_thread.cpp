// SPDX-License-Identifier: MIT
#include "platform/gtk/posix_thread.hpp"

#include <cstring>

namespace quorvale::platform::gtk {

namespace {

std::string error_text(int error)
{
    char buffer[256];
    // This strerror_r returns the text, which need not lie in buffer; the std::string copies it
    // before buffer goes.
    return strerror_r(error, buffer, sizeof buffer);
}

void* run_body(void* data)
{
    // Takes over the function that start() releases, and frees it once the body has returned.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
    (*body)();
    return nullptr;
}

}

Result<std::unique_ptr<Thread>> PosixThread::start(std::size_t stack_size, std::function<void()> body)
{
    pthread_attr_t attributes;
    if (auto const error = pthread_attr_init(&attributes))
        return fail(ErrorKind::Other, error_text(error));
    if (auto const error = pthread_attr_setstacksize(&attributes, stack_size)) {
        pthread_attr_destroy(&attributes);
        return fail(ErrorKind::Other, error_text(error));
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    // On failure owned still frees the function. On success the new thread may already have
    // deleted it, so it must not be used here again.
    auto const error = pthread_create(&thread, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (error)
        return fail(ErrorKind::Other, error_text(error));
    owned.release(); // the thread owns it now
    return std::unique_ptr<Thread>(new PosixThread(thread));
}

PosixThread::~PosixThread()
{
    // Blocks until the body returns, so whatever the body waits for must come before this.
    if (!m_joined)
        pthread_join(m_thread, nullptr);
}

Result<> PosixThread::join()
{
    if (m_joined)
        return fail(ErrorKind::Invalid, "the thread was already joined");
    // Set before the join, so that even after a failed one the destructor does not join again.
    m_joined = true;
    if (auto const error = pthread_join(m_thread, nullptr))
        return fail(ErrorKind::Other, error_text(error));
    return {};
}

}
