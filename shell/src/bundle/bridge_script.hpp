// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace quorvale::bundle {

// The script run in every page before the page's own scripts. It defines
// the read-only global `__SHELL__`:
//   core.invoke(name, args)  -> promise of the command's answer; rejects with
//                               the command's failure text as a bare string
//   event.listen(name, fn)   -> promise of a function that removes `fn`;
//                               `fn` receives { event, id, payload }
// Calls travel as {"cmd", "args"} JSON text over the web view's message
// channel; native events arrive through the deliver function.
std::string bridge_script();

}
