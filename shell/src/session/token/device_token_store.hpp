// SPDX-License-Identifier: MIT
#pragma once

#include "platform/vault.hpp"
#include "session/secret_buffer.hpp"

#include <optional>
#include <string_view>

namespace quorvale::session {

// The account of the one device credential, under the application
// identifier.
inline constexpr std::string_view DEVICE_TOKEN_ACCOUNT = "device";

platform::VaultAccount device_token_account();

// A token the server could have issued: exactly 64 ASCII hexadecimal digits.
bool is_valid_device_token(std::string_view text);

// The device token, the one credential that outlives the program, kept in
// the desktop's credential store. No operation reports a failure: a missing,
// unreadable or malformed credential is simply no token, and the callers
// treat that as a device that is not signed in.
class DeviceTokenStore {
public:
    explicit DeviceTokenStore(platform::Vault& vault)
        : m_vault(&vault)
    {
    }

    // The stored token, letter case as stored, when it is valid. A read never
    // changes or removes the credential, even when it rejects its content.
    std::optional<SecretString> read() const;

    // Writes `token` as the new secret whatever its characters, unless the
    // store cannot hold it (longer than platform::MAX_SECRET_UTF16_UNITS);
    // the earlier credential then stays.
    void store(std::string_view token) const;

    void remove() const;

private:
    platform::Vault* m_vault;
};

}
