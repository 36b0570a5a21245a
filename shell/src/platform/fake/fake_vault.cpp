// SPDX-License-Identifier: MIT
#include "platform/fake/fake_vault.hpp"

#include "platform/text/utf16.hpp"

#include <cstdint>
#include <vector>

namespace quorvale::platform::fake {

namespace {

// Keeps secrets in a map keyed by service and name, behind a single mutex. Reads, writes and
// removals first pass through failure(), which counts the call and may end it with an injected
// error before the map is touched. The test-side methods take the same lock but go straight to the
// map, the failures or the counts.
FakeVault::Key key_of(VaultAccount account)
{
    return { std::string(account.service), std::string(account.name) };
}

std::string named(VaultAccount account)
{
    return std::string(account.name) + " of " + std::string(account.service);
}

}

// The caller must already hold m_mutex; this does not take it. The count goes up before the
// lookup, so a call that is made to fail still shows in calls().
std::optional<Error> FakeVault::failure(VaultOp op)
{
    ++m_calls[op];
    return m_failures.of(op);
}

Result<> FakeVault::read(VaultAccount account, std::string& secret)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Read))
        return std::unexpected(*error);
    auto found = m_secrets.find(key_of(account));
    if (found == m_secrets.end())
        return quorvale::fail(ErrorKind::NotFound, "no secret for " + named(account));
    // Appended, not assigned: if `secret` holds "ab" and "cd" is stored, the caller gets "abcd".
    // The failure paths above leave it untouched.
    secret.append(found->second);
    return {};
}

Result<> FakeVault::write(VaultAccount account, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Write))
        return std::unexpected(*error);
    // Measured the way the real store measures it, in UTF-16 code units.
    std::vector<std::uint8_t> units;
    if (auto encoded = text::append_utf16le(secret, units); !encoded)
        return quorvale::fail(ErrorKind::Invalid, "the secret for " + named(account) + " is " + encoded.error().message);
    // Two bytes make one unit, so a character outside the BMP, four bytes in UTF-16, counts as 2.
    // A secret of exactly the limit still passes.
    if (units.size() / 2 > MAX_SECRET_UTF16_UNITS)
        return quorvale::fail(ErrorKind::TooLong, "the secret for " + named(account) + " is too long");
    // Reached only after every check, so a refused write leaves an earlier secret in place.
    m_secrets[key_of(account)] = std::string(secret);
    return {};
}

Result<> FakeVault::remove(VaultAccount account)
{
    std::lock_guard lock(m_mutex);
    if (auto error = failure(VaultOp::Remove))
        return std::unexpected(*error);
    if (m_secrets.erase(key_of(account)) == 0)
        return quorvale::fail(ErrorKind::NotFound, "no secret for " + named(account));
    return {};
}

void FakeVault::fail(VaultOp op, Error error)
{
    std::lock_guard lock(m_mutex);
    m_failures.fail(op, std::move(error));
}

void FakeVault::clear_failures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void FakeVault::put(VaultAccount account, std::string secret)
{
    std::lock_guard lock(m_mutex);
    m_secrets[key_of(account)] = std::move(secret);
}

std::optional<std::string> FakeVault::stored(VaultAccount account) const
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_secrets.find(key_of(account)); found != m_secrets.end())
        return found->second;
    return std::nullopt;
}

std::map<FakeVault::Key, std::string> FakeVault::all() const
{
    std::lock_guard lock(m_mutex);
    return m_secrets;
}

int FakeVault::calls(VaultOp op) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_calls.find(op);
    // An operation that was never called has no entry yet and counts as 0.
    return found == m_calls.end() ? 0 : found->second;
}

}
