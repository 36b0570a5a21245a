// SPDX-License-Identifier: MIT
#include "net/build_settings.hpp"

#include "server_origin.hpp"

#include <cstdint>

// Defined by the generated carried_roots.S, which includes the bundle file.
extern "C" char const quorvale_carried_roots[];
extern "C" std::uint64_t const quorvale_carried_roots_size;

namespace quorvale::net {

std::string_view carried_root_certificates()
{
    return { quorvale_carried_roots, static_cast<std::size_t>(quorvale_carried_roots_size) };
}

std::string_view server_origin()
{
    return generated::SERVER_ORIGIN;
}

}
