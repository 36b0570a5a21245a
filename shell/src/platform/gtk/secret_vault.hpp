// SPDX-License-Identifier: MIT
#pragma once

#include "platform/vault.hpp"

namespace quorvale::platform::gtk {

// Generic credentials in the Secret Service (the login keyring), one item
// per target name under a schema of the program's own. The blob is the
// item's secret; the other fields are its attributes. Calls block on D-Bus
// and may come from any thread; each one opens its own connection to the
// service, so a daemon that was missing or restarted is found by the next.
class SecretVault final : public Vault {
public:
    VaultResult<Credential> read(std::string const& target) override;
    VaultResult<> write(Credential const& credential) override;
    VaultResult<> remove(std::string const& target) override;
};

}
