// SPDX-License-Identifier: MIT
#pragma once

namespace quorvale::platform::gtk {

// WebKit reads this when its first web context is made. Set, it skips the
// probe for GPU buffer sharing (DMA-BUF), which starts EGL and the software
// GPU in the program only to find out what a view that draws without the GPU
// never uses: 100 to 250 ms of every launch.
inline constexpr char const* DMABUF_RENDERER_OFF = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Sets the variable for this process and WebKit's own processes, unless the
// environment already names it (the user's choice stands). Answers whether it
// was set here, so that programs the user is sent to (the browser) start
// without it. Called before any thread starts: the environment is not safe to
// change while others read it.
bool skip_dmabuf_probe();

}
