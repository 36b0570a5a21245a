// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

namespace quorvale::platform::gtk {

// Leaves in a page's context menu only the editing items: copy (of text,
// links and pictures), cut, paste, delete, select all, input methods, emoji
// and spelling. Whatever downloads a file, opens a window or navigates is
// removed, since it would go around the page's navigation policy.
void keep_editing_items(WebKitContextMenu* menu);

}
