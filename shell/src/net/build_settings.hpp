// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::net {

// PEM text of the root certificates carried in the program, taken from the
// bundle named when it was built; the only roots server certificates are
// checked against.
std::string_view carried_root_certificates();

// The chat server's https origin, fixed when the program was built; paths
// are appended to it directly (it ends without a slash).
std::string_view server_origin();

}
