// SPDX-License-Identifier: MIT
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace quorvale::platform::gtk {

// Owns one reference of a GObject.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller already owns (a "transfer full" result).
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr ptr;
        ptr.m_object = object;
        return ptr;
    }
    // Adds a reference of its own (a "transfer none" result).
    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return adopt(object);
    }
    // Copies share the object, each with a reference of its own.
    GObjectPtr(GObjectPtr const& other)
        : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr& operator=(GObjectPtr const& other)
    {
        if (this != &other) {
            reset();
            m_object = other.m_object;
            if (m_object)
                g_object_ref(m_object);
        }
        return *this;
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            g_object_unref(object);
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

// The GError out-parameter of one call; its text is what the platform
// layer reports upwards.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(GErrorPtr const&) = delete;
    GErrorPtr& operator=(GErrorPtr const&) = delete;
    ~GErrorPtr()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    std::string message(std::string const& fallback = "unknown error") const
    {
        return m_error && m_error->message ? std::string(m_error->message) : fallback;
    }

private:
    GError* m_error { nullptr };
};

// Owns a g_malloc'ed string.
class GCharPtr {
public:
    explicit GCharPtr(gchar* text = nullptr)
        : m_text(text)
    {
    }
    GCharPtr(GCharPtr const&) = delete;
    GCharPtr& operator=(GCharPtr const&) = delete;
    ~GCharPtr() { g_free(m_text); }
    gchar const* get() const { return m_text; }
    std::string str() const { return m_text ? std::string(m_text) : std::string(); }

private:
    gchar* m_text;
};

}
