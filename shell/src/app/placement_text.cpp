// SPDX-License-Identifier: MIT
#include "app/placement_text.hpp"

#include <string>

namespace quorvale::app {

std::string placement_text(Placement const& placement)
{
    // std::to_string writes plain decimal integers: a minus sign only for a
    // negative value, no plus sign, no leading zeros, no exponent.
    std::string text = "{\"h\":";
    text += std::to_string(placement.h);
    text += ",\"maximized\":";
    text += placement.maximized ? "true" : "false";
    text += ",\"w\":";
    text += std::to_string(placement.w);
    text += ",\"x\":";
    text += std::to_string(placement.x);
    text += ",\"y\":";
    text += std::to_string(placement.y);
    text += "}";
    return text;
}

}
