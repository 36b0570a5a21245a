// SPDX-License-Identifier: MIT
#include "platform/fake/fake_vault.hpp"

namespace quorvale::platform::fake {

std::optional<VaultError> FakeVault::failure(VaultOp op)
{
    ++m_calls[op];
    return m_failures.of(op);
}

VaultResult<Credential> FakeVault::read(std::string const& target)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Read))
        return std::unexpected(*error);
    auto found = m_credentials.find(target);
    if (found == m_credentials.end())
        return std::unexpected(VaultError { VaultFailure::NotFound, "no credential for " + target });
    return found->second;
}

VaultResult<> FakeVault::write(Credential const& credential)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Write))
        return std::unexpected(*error);
    m_credentials[credential.target] = credential;
    return {};
}

VaultResult<> FakeVault::remove(std::string const& target)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Remove))
        return std::unexpected(*error);
    if (m_credentials.erase(target) == 0)
        return std::unexpected(VaultError { VaultFailure::NotFound, "no credential for " + target });
    return {};
}

void FakeVault::fail(VaultOp op, VaultError error)
{
    std::lock_guard lock(m_mutex);
    m_failures.fail(op, std::move(error));
}

void FakeVault::clear_failures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void FakeVault::put(Credential credential)
{
    std::lock_guard lock(m_mutex);
    m_credentials[credential.target] = std::move(credential);
}

std::optional<Credential> FakeVault::stored(std::string const& target) const
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_credentials.find(target); found != m_credentials.end())
        return found->second;
    return std::nullopt;
}

std::map<std::string, Credential> FakeVault::all() const
{
    std::lock_guard lock(m_mutex);
    return m_credentials;
}

int FakeVault::calls(VaultOp op) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_calls.find(op);
    return found == m_calls.end() ? 0 : found->second;
}

}
