// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace quorvale::platform::gtk {

// The program draws without the GPU (its web view has no compositor), yet two
// libraries probe the GPU at start unless told not to: GDK loads the GL
// driver (on a machine without a GPU, Mesa's software one with LLVM) to pick
// GL-capable visuals, and WebKit tests GPU buffer sharing (DMA-BUF). Together
// they cost a few hundred milliseconds of every launch. Each is told through
// an environment variable, set for this process and WebKit's own processes.
struct DrawingVariable {
    char const* name;
    char const* value;
};
inline constexpr DrawingVariable DRAWING_VARIABLES[] = {
    { "GDK_GL", "disable" },
    { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
};

// Sets each variable the environment does not name already (the user's
// choice stands) and answers the names it set, which programs the user is
// sent to (the browser) must not inherit. Called before any thread starts:
// the environment is not safe to change while others read it.
std::vector<std::string> draw_without_gpu_probes();

}
