// SPDX-License-Identifier: MIT
// The device token's secret: whatever text the credential store holds, a
// read gives no token or a valid one, never changes what is stored, and a
// valid token written back reads back the same. The input is taken as the
// stored text itself and, when it decodes, as a record in the store's UTF-16
// form.
#include "platform/fake/fake_vault.hpp"
#include "platform/text/utf16.hpp"
#include "session/token/device_token_store.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace quorvale;

namespace {

void read_and_write_back(std::string const& stored_text)
{
    platform::fake::FakeVault vault;
    session::DeviceTokenStore const store(vault);
    vault.put(session::device_token_account(), stored_text);

    auto const token = store.read();
    FUZZ_CHECK(vault.stored(session::device_token_account()) == stored_text);
    if (!token)
        return;
    FUZZ_CHECK(session::is_valid_device_token(token->view()));
    std::string const text(token->view());
    store.store(text);
    auto const again = store.read();
    FUZZ_CHECK(again && again->view() == text);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    read_and_write_back(std::string(reinterpret_cast<char const*>(data), size));
    std::string decoded;
    if (platform::text::append_utf8_from_utf16le(std::span(data, size), decoded))
        read_and_write_back(decoded);
    return 0;
}
