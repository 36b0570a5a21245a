// SPDX-License-Identifier: MIT
#pragma once

#include "platform/fake/injected_failures.hpp"
#include "platform/vault.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quorvale::platform::fake {

enum class VaultOp {
    Read,
    Write,
    Remove,
};

// Secrets in a map, under the rules of the real store (UTF-8 text of at
// most MAX_SECRET_UTF16_UNITS), with failures a test can inject per
// operation.
class FakeVault final : public Vault {
public:
    // An account as a key: its service and its name.
    using Key = std::pair<std::string, std::string>;

    Result<> read(VaultAccount account, std::string& secret) override;
    Result<> write(VaultAccount account, std::string_view secret) override;
    Result<> remove(VaultAccount account) override;

    // Every later call of `op` fails with `error` until cleared.
    void fail(VaultOp op, Error error = { ErrorKind::Other, "credential store unavailable" });
    void clear_failures();

    // Direct access that bypasses the rules, failures and counts: `put`
    // stores any bytes, as a store that another program wrote to might hold.
    void put(VaultAccount account, std::string secret);
    std::optional<std::string> stored(VaultAccount account) const;
    std::map<Key, std::string> all() const;
    int calls(VaultOp op) const;

private:
    std::optional<Error> failure(VaultOp op);

    mutable std::mutex m_mutex;
    std::map<Key, std::string> m_secrets;
    InjectedFailures<VaultOp> m_failures;
    std::map<VaultOp, int> m_calls;
};

}
