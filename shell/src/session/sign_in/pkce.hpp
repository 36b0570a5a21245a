// SPDX-License-Identifier: MIT
#pragma once

// The proof that the program which started a sign-in is the one that
// finishes it (PKCE, RFC 7636, method S256): the browser carries only the
// challenge; the verifier never leaves the program until the code exchange.

#include "platform/error.hpp"
#include "session/secret_buffer.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quorvale::session {

inline constexpr std::size_t RANDOM_TOKEN_BYTES = 32;

// Fills the whole buffer from a cryptographic random source, or fails when
// the source cannot deliver.
using RandomSource = std::function<Result<>(std::span<unsigned char> bytes)>;

// The system's source, through OpenSSL.
Result<> system_random(std::span<unsigned char> bytes);

// 32 random bytes as 64 lower-case hexadecimal digits; fails when the source
// does.
Result<SecretString> random_hex_token(RandomSource const& random);

// The S256 challenge of a verifier: base64url, unpadded, of the SHA-256
// digest of its ASCII bytes (43 characters).
std::string s256_challenge(std::string_view verifier);

}
