// SPDX-License-Identifier: MIT
#include "platform/trace/leg_trace.hpp"

#if QUORVALE_LEG_TRACE

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quorvale::trace {

namespace {

constexpr std::array<char const*, 12> NAMES {
    "call-received", "task-started", "transfer-added", "head-arrived", "transfer-ended", "answer-ready",
    "answer-on-main", "answer-handed", "body-chunk", "page-call-ready", "page-call-on-main", "page-call-handed",
};

int trace_file()
{
    static int const fd = [] {
        char const* path = std::getenv("QUORVALE_LEG_TRACE_FILE");
        return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

}

void note(Leg leg, void const* key, std::string_view detail)
{
    int const fd = trace_file();
    if (fd < 0)
        return;
    // The wall clock, which the bench runner brings the page's clock and the
    // fake server's to.
    auto const now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    thread_local long const thread = ::syscall(SYS_gettid);
    std::array<char, 512> line {};
    int const length = std::snprintf(line.data(), line.size(), "%s %lld %ld %p %.*s\n", NAMES[static_cast<std::size_t>(leg)],
        static_cast<long long>(now), thread, key, static_cast<int>(std::min<std::size_t>(detail.size(), 400)), detail.data());
    // One write each: lines of several threads never mix, and nothing waits
    // in a buffer when the program is ended.
    if (length > 0)
        (void)!::write(fd, line.data(), static_cast<std::size_t>(std::min<int>(length, line.size() - 1)));
}

}

#endif
