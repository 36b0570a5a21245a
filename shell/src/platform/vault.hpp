// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorvale::platform {

// Whose secret: the program that keeps it, by its application identifier,
// and the account within that program.
struct VaultAccount {
    std::string_view service;
    std::string_view name;
};

// The longest secret a vault holds, counted in UTF-16 code units, the form
// in which the desktop's credential store keeps it (2560 bytes at most).
inline constexpr std::size_t MAX_SECRET_UTF16_UNITS = 1280;

enum class VaultFailure {
    // Nothing is stored for the account.
    NotFound,
    // What is stored does not decode as text, or what was to be stored is
    // not UTF-8.
    NotText,
    // The secret is longer than MAX_SECRET_UTF16_UNITS.
    TooLong,
    // The store could not be reached or refused the operation.
    Other,
};

struct VaultError {
    VaultFailure kind;
    std::string message;
};

template<typename T = void>
using VaultResult = std::expected<T, VaultError>;

// The desktop's keeper of secrets: one secret text for each account, kept
// from one start of the program to the next. Calls may block and may come
// from any thread.
class Vault {
public:
    virtual ~Vault() = default;

    // Appends the secret of `account` to `secret`, which is left as it was
    // when the read fails. The caller owns the buffer so that it can wipe
    // it: no other copy of the secret outlives the call.
    virtual VaultResult<> read(VaultAccount account, std::string& secret) = 0;

    // Creates or replaces the secret of `account`. A failed write leaves
    // whatever was stored before.
    virtual VaultResult<> write(VaultAccount account, std::string_view secret) = 0;

    virtual VaultResult<> remove(VaultAccount account) = 0;
};

}
