// SPDX-License-Identifier: MIT
#pragma once

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/platform.hpp"

#include <gio/gio.h>

#include <string>

namespace quorvale::platform::gtk {

// One running instance per user and app id, found through a local socket:
// $XDG_RUNTIME_DIR/<app id>.instance when that folder exists (a lock file
// beside it says whether its owner still runs, so a crashed instance's
// socket is taken over), else an abstract socket whose name holds the user
// id. The running instance listens on the main context; a later launch
// sends its arguments and waits for the acknowledgement. Peers of another
// user are refused in both directions.
class SingleInstance {
public:
    explicit SingleInstance(GtkEventLoop& loop)
        : m_loop(loop)
    {
    }
    ~SingleInstance();
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;

    Result<InstanceRole> claim(SingleInstanceSpec spec, std::vector<std::string> const& args);

private:
    Result<> listen_on(int fd);
    static gboolean on_run(GThreadedSocketService*, GSocketConnection*, GObject*, gpointer self);

    GtkEventLoop& m_loop;
    SingleInstanceSpec m_spec;
    int m_lock_fd { -1 };
    std::string m_socket_path;
    GSocketService* m_service { nullptr };
};

}
