// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <string>
#include <string_view>

namespace quorvale::net::detail {

// The host parser of the URL Standard: gives the host's serialised text.
// Special schemes get IPv4/IPv6 parsing and IDNA (a non-ASCII or upper-case
// name becomes its lower-case ASCII form); other schemes keep an "opaque"
// host as written, only percent-encoding controls. Fails (Invalid) for text
// that is no host.
Result<std::string> parse_host(std::string_view input, bool special);

}
