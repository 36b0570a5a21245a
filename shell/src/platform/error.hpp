// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>

namespace quorvale::platform {

// What a system call reported, already turned into text at the one place that
// wraps it, so GLib or errno types never reach the program's own layers.
struct Error {
    std::string message;
};

template<typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error { std::move(message) });
}

}
