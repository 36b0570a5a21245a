// SPDX-License-Identifier: MIT
// The device-token blob: whatever the credential store holds, a read gives
// no token or a valid one, never changes what is stored, and a valid token
// written back reads back the same.
#include "platform/fake/fake_vault.hpp"
#include "session/token/device_token_store.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace quorvale;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    platform::fake::FakeVault vault;
    session::DeviceTokenStore const store(vault);
    vault.put({ .target = session::device_token_target(), .user_name = "device", .blob = std::vector<std::uint8_t>(data, data + size) });

    auto const token = store.read();
    FUZZ_CHECK(vault.stored(session::device_token_target())->blob == std::vector<std::uint8_t>(data, data + size));
    if (!token)
        return 0;
    FUZZ_CHECK(session::is_valid_device_token(token->view()));
    std::string const text(token->view());
    store.store(text);
    auto const again = store.read();
    FUZZ_CHECK(again && again->view() == text);
    return 0;
}
