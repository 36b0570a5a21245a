// SPDX-License-Identifier: MIT
#include "session/token/device_token_store.hpp"

#include "bundle/app_context.hpp"
#include "net/ascii.hpp"
#include "platform/text/utf16.hpp"

#include <cstdint>
#include <vector>

namespace quorvale::session {

namespace {

// Every secret-bearing buffer of a credential is wiped when it goes away.
struct WipedCredential {
    platform::Credential credential;
    ~WipedCredential() { wipe(credential.blob); }
};

}

std::string const& device_token_target()
{
    static std::string const target = std::string(DEVICE_TOKEN_ACCOUNT) + "." + std::string(bundle::APP_IDENTITY.identifier);
    return target;
}

bool is_valid_device_token(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char const c : text) {
        if (!net::is_hex_digit(c))
            return false;
    }
    return true;
}

std::optional<SecretString> DeviceTokenStore::read() const
{
    auto found = m_vault->read(device_token_target());
    if (!found)
        return std::nullopt;
    WipedCredential stored { std::move(*found) };
    wipe(found->blob);

    std::string text;
    WipeOnExit wipe_text(text);
    if (!platform::text::append_utf8_from_utf16le(stored.credential.blob, text))
        return std::nullopt;
    if (!is_valid_device_token(text))
        return std::nullopt;
    return SecretString(text);
}

void DeviceTokenStore::store(std::string_view token) const
{
    WipedCredential replacement;
    if (!platform::text::append_utf16le(token, replacement.credential.blob))
        return;
    if (replacement.credential.blob.size() / 2 > MAX_DEVICE_TOKEN_CODE_UNITS)
        return;

    auto& credential = replacement.credential;
    credential.target = device_token_target();
    credential.persist = platform::Persistence::Enterprise;
    if (auto existing = m_vault->read(credential.target)) {
        WipedCredential old { std::move(*existing) };
        wipe(existing->blob);
        credential.user_name = std::move(old.credential.user_name);
        credential.alias = std::move(old.credential.alias);
        credential.comment = std::move(old.credential.comment);
    } else {
        credential.user_name = std::string(DEVICE_TOKEN_ACCOUNT);
    }
    // A failed write leaves whatever was stored before; nobody is told.
    (void)m_vault->write(credential);
}

void DeviceTokenStore::remove() const
{
    (void)m_vault->remove(device_token_target());
}

}
