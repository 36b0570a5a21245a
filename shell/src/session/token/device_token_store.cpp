// SPDX-License-Identifier: MIT
#include "session/token/device_token_store.hpp"

#include "bundle/app_context.hpp"
#include "net/ascii.hpp"

#include <string>

namespace quorvale::session {

// Keeps the device token in the vault under a single account that reading, writing and removal
// share. The format is checked on reading, not on writing, so a malformed secret can be stored but
// then reads back as no token.
platform::VaultAccount device_token_account()
{
    return { .service = bundle::APP_IDENTITY.identifier, .name = DEVICE_TOKEN_ACCOUNT };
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
    std::string text;
    // Clears the plain copy on each return, also when the format check turns it down.
    WipeOnExit wipe_text(text);
    if (!m_vault->read(device_token_account(), text))
        return std::nullopt;
    if (!is_valid_device_token(text))
        return std::nullopt;
    return SecretString(text);
}

void DeviceTokenStore::store(std::string_view token) const
{
    // A failed write leaves whatever was stored before; nobody is told.
    (void)m_vault->write(device_token_account(), token);
}

void DeviceTokenStore::remove() const
{
    (void)m_vault->remove(device_token_account());
}

}
