// SPDX-License-Identifier: MIT
// The desktop backend, started once for the whole test process.
#pragma once

#include "platform/gtk/gtk_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvale::test {

// Hands out one desktop backend, created and initialized by the first call and shared by later
// ones; a failed start prints its error and aborts the process.
inline platform::gtk::GtkPlatform& started_desktop()
{
    // The object is never deleted, so its destructor does not run at exit.
    static auto* platform = [] {
        auto* created = new platform::gtk::GtkPlatform(std::vector<std::string> {});
        if (auto started = created->initialize(); !started) {
            std::fprintf(stderr, "cannot start the desktop backend: %s\n", started.error().message.c_str());
            std::abort();
        }
        return created;
    }();
    return *platform;
}

}
