// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

namespace quorvale::platform::gtk {

// Shows a page's alert, confirm or prompt as the program's own dialog:
// modal on the window that holds `view`, titled as that window, in the
// desktop's theme, with the page's text as it is (never as markup). The
// page gets the user's answer once the dialog closes: OK confirms and
// takes the prompt's text; Cancel, Escape or closing the dialog declines.
// WebKit's own dialog, drawn inside the page and titled with the page's
// address, is not shown. Answers false, leaving it to WebKit, for the
// question before leaving a page, which the program's pages never ask.
bool show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog);

}
