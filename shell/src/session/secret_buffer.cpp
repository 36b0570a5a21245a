// SPDX-License-Identifier: MIT
#include "session/secret_buffer.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace quorvale::session {

// Holds secret text in a string whose old contents are overwritten whenever it grows, is moved
// from, is assigned to or is destroyed.
void wipe_bytes(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

SecretString::SecretString(std::string_view text)
{
    append(text);
}

SecretString::SecretString(SecretString&& other) noexcept
    : m_text(std::move(other.m_text))
{
    // A short text lives inside the string object itself and is copied, not
    // moved; clear what the moved-from object still holds.
    wipe(other.m_text);
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        wipe(m_text);
        m_text = std::move(other.m_text);
        wipe(other.m_text);
    }
    return *this;
}

SecretString::~SecretString()
{
    wipe(m_text);
}

void SecretString::reserve(std::size_t capacity)
{
    if (capacity <= m_text.capacity())
        return;
    // Left to grow by itself, the string would free its old block with the secret still in it;
    // here that block is wiped first.
    std::string grown;
    grown.reserve(capacity);
    grown.append(m_text);
    wipe(m_text);
    m_text = std::move(grown);
}

void SecretString::append(std::string_view text)
{
    // Capacity at least doubles, so many small appends cause few copies: at capacity 30 with 40
    // bytes needed, 60 are reserved.
    if (m_text.size() + text.size() > m_text.capacity())
        reserve(std::max(m_text.size() + text.size(), 2 * m_text.capacity()));
    m_text.append(text);
}

std::string SecretString::release()
{
    std::string out = std::move(m_text);
    wipe(m_text);
    // The result is a plain string that does not wipe itself; that duty passes to the caller.
    return out;
}

}
