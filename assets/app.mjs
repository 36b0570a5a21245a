// SPDX-License-Identifier: MIT
// Stand-in for the page controller until it lands: it only loads the page's
// modules, so that the page runs them under its security policy as it will.
import './transport.mjs';
import './events.mjs';
import './session-state.mjs';
import './render.mjs';
import './inbox-order.mjs';
