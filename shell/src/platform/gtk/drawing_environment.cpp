// SPDX-License-Identifier: MIT
#include "platform/gtk/drawing_environment.hpp"

#include <cstdlib>

namespace quorvale::platform::gtk {

// Puts each drawing variable the environment lacks into it and collects the names setenv accepted,
// so a failed one goes unreported.
std::vector<std::string> draw_without_gpu_probes()
{
    std::vector<std::string> set;
    for (auto const& variable : DRAWING_VARIABLES) {
        if (std::getenv(variable.name))
            continue;
        if (::setenv(variable.name, variable.value, 0) == 0)
            set.emplace_back(variable.name);
    }
    return set;
}

}
