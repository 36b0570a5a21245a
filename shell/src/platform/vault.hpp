// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::platform {

enum class Persistence {
    Session,
    LocalMachine,
    Enterprise,
};

// A generic credential: one secret blob addressed by its target name.
struct Credential {
    std::string target;
    std::string user_name;
    std::vector<std::uint8_t> blob;
    std::string alias;
    std::string comment;
    Persistence persist { Persistence::LocalMachine };
};

enum class VaultFailure {
    NotFound,
    Other,
};

struct VaultError {
    VaultFailure kind;
    std::string message;
};

template<typename T = void>
using VaultResult = std::expected<T, VaultError>;

class Vault {
public:
    virtual ~Vault() = default;
    virtual VaultResult<Credential> read(std::string const& target) = 0;
    // Creates or replaces the credential of `credential.target`.
    virtual VaultResult<> write(Credential const& credential) = 0;
    virtual VaultResult<> remove(std::string const& target) = 0;
};

}
