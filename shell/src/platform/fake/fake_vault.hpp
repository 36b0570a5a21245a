// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fake/injected_failures.hpp"
#include "platform/vault.hpp"

#include <map>
#include <mutex>
#include <optional>

namespace quorvale::platform::fake {

enum class VaultOp {
    Read,
    Write,
    Remove,
};

// Credentials in a map, with failures a test can inject per operation.
class FakeVault final : public Vault {
public:
    VaultResult<Credential> read(std::string const& target) override;
    VaultResult<> write(Credential const& credential) override;
    VaultResult<> remove(std::string const& target) override;

    // Every later call of `op` fails with `error` until cleared.
    void fail(VaultOp op, VaultError error = { VaultFailure::Other, "credential store unavailable" });
    void clear_failures();

    // Direct access that bypasses failures and counts.
    void put(Credential credential);
    std::optional<Credential> stored(std::string const& target) const;
    std::map<std::string, Credential> all() const;
    int calls(VaultOp op) const;

private:
    std::optional<VaultError> failure(VaultOp op);

    mutable std::mutex m_mutex;
    std::map<std::string, Credential> m_credentials;
    InjectedFailures<VaultOp, VaultError> m_failures;
    std::map<VaultOp, int> m_calls;
};

}
