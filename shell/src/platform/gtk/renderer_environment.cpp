// SPDX-License-Identifier: MIT
#include "platform/gtk/renderer_environment.hpp"

#include <cstdlib>

namespace quorvale::platform::gtk {

bool skip_dmabuf_probe()
{
    // A variable set to an empty value counts too: getenv then returns non-null.
    if (std::getenv(DMABUF_RENDERER_OFF))
        return false;
    return ::setenv(DMABUF_RENDERER_OFF, "1", 0) == 0;
}

}
