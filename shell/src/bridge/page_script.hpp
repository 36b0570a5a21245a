// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::bridge {

// The script that defines `__SHELL__` in every page (page_script.js, with
// the channel and deliver names filled in when the program is built).
std::string_view page_script();

}
