// SPDX-License-Identifier: MIT
#include "bridge/page_script.hpp"

#include <cstdint>

// Defined by the generated page_script.S, which includes the script file.
extern "C" char const quorvale_page_script[];
extern "C" std::uint64_t const quorvale_page_script_size;

namespace quorvale::bridge {

std::string_view page_script()
{
    return { quorvale_page_script, static_cast<std::size_t>(quorvale_page_script_size) };
}

}
