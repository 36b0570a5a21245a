// SPDX-License-Identifier: MIT
#pragma once

#include "session/sign_in/login_log.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::test {

// Collects the sign-in's log lines from whichever thread writes them.
class LogLines {
public:
    session::LoginLog sink()
    {
        return [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        };
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // True when no line holds `secret` anywhere.
    bool none_holds(std::string_view secret) const
    {
        std::lock_guard lock(m_mutex);
        for (auto const& line : m_lines) {
            if (!secret.empty() && line.find(secret) != std::string::npos)
                return false;
        }
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}
