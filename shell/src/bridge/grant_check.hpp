// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/app_grant.hpp"

#include <string>
#include <string_view>

namespace quorvale::bridge {

// Who makes a page call, as the web view itself knows it (never as the page
// claims it in its message).
struct PageCall {
    std::string_view command;
    std::string_view window_label;
    bool from_own_origin;
};

enum class Gate {
    Dispatcher,  // one of the program's own commands: the dispatcher answers
    Facility,    // an allowed facility command
    Refused,
};

struct GateAnswer {
    Gate gate;
    std::string refusal;   // "Command {} is not allowed" when refused
};

// The check made on every page call before anything runs.
GateAnswer check_page_call(bundle::AppGrant const&, PageCall const&);

}
