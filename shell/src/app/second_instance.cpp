// SPDX-License-Identifier: MIT
#include "app/second_instance.hpp"

#include "app/main_window.hpp"

namespace quorvale::app {

void on_second_instance(AppHandle const& app, std::vector<std::string> const&)
{
    show_main_window(app);
}

}
