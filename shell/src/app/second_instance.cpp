// SPDX-License-Identifier: MIT
#include "app/second_instance.hpp"

namespace quorvale::app {

// Answers a later launch by showing the main window again.
void on_second_instance(AppHandle const& app, std::vector<std::string> const&)
{
    app.show_main_window();
}

}
