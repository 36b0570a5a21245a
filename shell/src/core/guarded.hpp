// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <utility>

namespace quorvale {

// A value behind its own mutex; the mutex is only held while a value is
// copied in or out, except where a caller locks it for a whole operation.
template<typename T>
class Guarded {
public:
    explicit Guarded(T value = {})
        : m_value(std::move(value))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Runs `f` on the value with the mutex held.
    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

}
