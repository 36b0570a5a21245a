// SPDX-License-Identifier: MIT
#include "session/sign_in/pkce.hpp"

#include "net/base64url.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

namespace quorvale::session {

// Produces the random secret and the hashed challenge that a sign-in needs. random_hex_token draws
// through whichever source its caller passes, system_random being the OpenSSL one, and
// s256_challenge hashes the verifier text exactly as given.
Result<> system_random(std::span<unsigned char> bytes)
{
    // RAND_bytes takes its count as an int, so a larger span is refused before the cast below
    // could change its size.
    if (bytes.size() > INT_MAX)
        return fail(ErrorKind::TooLong, "more random bytes than one draw gives");
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail(ErrorKind::Unavailable, "the system's random source failed");
    return {};
}

Result<SecretString> random_hex_token(RandomSource const& random)
{
    std::array<unsigned char, RANDOM_TOKEN_BYTES> bytes {};
    // The destructor clears the raw bytes on every way out, a failed draw included.
    struct Wipe {
        std::array<unsigned char, RANDOM_TOKEN_BYTES>& bytes;
        ~Wipe() { wipe_bytes(bytes.data(), bytes.size()); }
    } wipe_on_exit { bytes };
    if (!random)
        return fail(ErrorKind::Unavailable, "no random source");
    if (auto drawn = random(bytes); !drawn)
        return std::unexpected(std::move(drawn.error()));

    constexpr std::string_view digits = "0123456789abcdef";
    SecretString token;
    token.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High half first: 0xA7 gives digits[10], 'a', then digits[7], '7'.
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 15]);
    }
    return token;
}

std::string s256_challenge(std::string_view verifier)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // SHA-256 fills 32 bytes of the larger array, so only `length` bytes are encoded.
    return net::base64url_encode(std::span<unsigned char const>(digest.data(), length));
}

}
