// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvale::session {

// Overwrites memory with zeros in a way the optimiser may not drop.
void wipe_bytes(void* data, std::size_t size);

// Zeros every byte a contiguous buffer owns, its spare capacity included,
// then empties it. Growing to the capacity never reallocates, so no copy is
// left behind.
template<typename Buffer>
void wipe(Buffer& buffer)
{
    static_assert(std::is_trivially_copyable_v<typename Buffer::value_type>);
    buffer.resize(buffer.capacity());
    wipe_bytes(buffer.data(), buffer.size() * sizeof(typename Buffer::value_type));
    buffer.clear();
}

// Wipes a buffer that holds a secret when the scope ends, however it ends.
template<typename Buffer>
class WipeOnExit {
public:
    explicit WipeOnExit(Buffer& buffer)
        : m_buffer(buffer)
    {
    }
    ~WipeOnExit() { wipe(m_buffer); }
    WipeOnExit(WipeOnExit const&) = delete;
    WipeOnExit& operator=(WipeOnExit const&) = delete;

private:
    Buffer& m_buffer;
};

// A text that holds a secret (the device token, or a request body carrying
// it). Its memory is wiped when it is released, moved from or regrown, so the
// token never lingers in freed heap memory.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    SecretString(SecretString&&) noexcept;
    SecretString& operator=(SecretString&&) noexcept;
    SecretString(SecretString const&) = delete;
    SecretString& operator=(SecretString const&) = delete;
    ~SecretString();

    std::string_view view() const { return m_text; }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    void reserve(std::size_t capacity);
    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }

    // Hands the text over to a plain string owned by someone who wipes it in
    // turn (a request body, for instance); this object is left empty.
    std::string release();

private:
    std::string m_text;
};

}
