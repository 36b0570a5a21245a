// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quorvale::platform {

// Owns one POSIX file descriptor and closes it when it goes away.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }

    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

    // Closes now and says whether that worked: closing reports the last
    // write errors of some file systems.
    Result<> close()
    {
        if (m_fd < 0)
            return {};
        if (::close(release()) != 0)
            return fail(ErrorKind::Other, "close: " + std::error_code(errno, std::system_category()).message());
        return {};
    }

private:
    int m_fd;
};

}
