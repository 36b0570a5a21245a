// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <cstddef>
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

// The desktop's keeper of secrets: one secret text for each account, kept
// from one start of the program to the next. Calls may block and may come
// from any thread. They fail with
//   NotFound  nothing is stored for the account (read, remove)
//   Invalid   what is stored does not decode as text, or what was to be
//             stored is not UTF-8
//   TooLong   the secret is longer than MAX_SECRET_UTF16_UNITS
//   Other     the store could not be reached or refused the operation
class Vault {
public:
    virtual ~Vault() = default;

    // Appends the secret of `account` to `secret`, which is left as it was
    // when the read fails. The caller owns the buffer so that it can wipe
    // it: no other copy of the secret outlives the call.
    virtual Result<> read(VaultAccount account, std::string& secret) = 0;

    // Creates or replaces the secret of `account`. A failed write leaves
    // whatever was stored before.
    virtual Result<> write(VaultAccount account, std::string_view secret) = 0;

    virtual Result<> remove(VaultAccount account) = 0;
};

}
