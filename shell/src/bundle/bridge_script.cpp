// SPDX-License-Identifier: MIT
#include "bundle/bridge_script.hpp"

#include "core/bridge_protocol.hpp"

#include <nlohmann/json.hpp>

namespace quorvale::bundle {

namespace {

// Everything the page could tamper with (postMessage, JSON, Promise) is
// taken before any page script runs, and the object is frozen, so a page
// script cannot make another script's calls go elsewhere.
constexpr char const* SCRIPT = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[CHANNEL];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, parse = JSON.parse;
  const Reject = Promise.reject.bind(Promise);
  const listeners = new Map();

  // The channel rejects with the failure's JSON text as the error message;
  // the page gets the failure value itself, for our commands a bare text.
  const failure = (error) => {
    if (error && typeof error === 'object' && typeof error.message === 'string') error = error.message;
    if (typeof error !== 'string') return error;
    try { return parse(error); } catch (_) { return error; }
  };

  const invoke = (cmd, args) => {
    let body;
    try {
      body = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Reject(String(error));
    }
    let sent;
    try {
      sent = post(body);
    } catch (error) {
      return Reject(failure(error));
    }
    return Promise.resolve(sent).then(undefined, (error) => { throw failure(error); });
  };

  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Reject('The event handler must be a function.');
    event = String(event);
    return invoke('event:listen', { event }).then((id) => {
      let forEvent = listeners.get(event);
      if (!forEvent) listeners.set(event, (forEvent = new Map()));
      forEvent.set(id, handler);
      return () => {
        const current = listeners.get(event);
        if (current) current.delete(id);
        return invoke('event:unlisten', { event, id });
      };
    });
  };

  Object.defineProperty(window, DELIVER, {
    value: (event, payload) => {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const [id, handler] of [...forEvent]) {
        try {
          handler({ event, id, payload });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    },
  });
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen }),
    }),
  });
})();
)JS";

// Replaces the occurrences of `from` in place, from left to right. `from` must not be empty: an
// empty text is found at every position, so the loop would never end.
void replace_all(std::string& text, std::string const& from, std::string const& to)
{
    // The search resumes behind the inserted text. This matters for DELIVER, whose replacement
    // "__QUORVALE_DELIVER__" contains the word itself and would otherwise be replaced again
    // without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

// Fills the two placeholder words of the template with the names from the bridge protocol, so that
// the page and the native side share one definition of each. `handlers[CHANNEL]` becomes
// `handlers["quorvale"]`, for example.
std::string bridge_script()
{
    // Works on a copy. Placeholders are matched as plain, case-sensitive text: the script's own
    // `channel` variable is left alone, but either uppercase word would be replaced anywhere in
    // the template, even in a comment or a string.
    std::string script = SCRIPT;
    // dump() adds the quotes and escapes, which makes the name a string literal in the script.
    // Without them the page would read it as an identifier.
    replace_all(script, "CHANNEL", nlohmann::json(std::string(bridge::MESSAGE_CHANNEL)).dump());
    replace_all(script, "DELIVER", nlohmann::json(std::string(bridge::DELIVER_FUNCTION)).dump());
    return script;
}

}
