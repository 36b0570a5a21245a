// SPDX-License-Identifier: MIT
#pragma once

#include "platform/vault.hpp"

namespace quorvale::platform::gtk {

// The Secret Service (the login keyring) as the vault. Each secret is one
// item in the form of the generic credential that the program has always
// written, which must stay as it is so that an installation keeps its
// sign-in from one version to the next:
//   schema      "<service>.Credential"
//   attributes  target "<name>.<service>", user_name, alias, comment, and
//               persist "enterprise"
//   label       the alias, or the target when the alias is empty
//   secret      the text as UTF-16 code units, low byte first, with no
//               terminator, at most MAX_SECRET_UTF16_UNITS of them
//   collection  the default one
// A new record has the account's name as its user name and an empty alias
// and comment; a rewrite keeps those of the record it replaces. Calls block
// on D-Bus and may come from any thread; each one opens its own connection
// to the service, so a daemon that was missing or restarted is found by the
// next.
class SecretVault final : public Vault {
public:
    Result<> read(VaultAccount account, std::string& secret) override;
    Result<> write(VaultAccount account, std::string_view secret) override;
    Result<> remove(VaultAccount account) override;
};

}
