// SPDX-License-Identifier: MIT
// Runs in every page before the page's own scripts and defines the
// read-only global `__SHELL__`:
//   core.invoke(name, args)  -> promise of the command's answer; rejects with
//                               the command's failure value (for the
//                               program's commands a bare text)
//   event.listen(name, fn)   -> promise of a function that removes `fn`;
//                               `fn` receives { event, id, payload }
// Calls travel as {"cmd", "args"} JSON text over the web view's message
// channel. Answers and event payloads come back as JSON text and are parsed
// here, so the page sees members in the order the program wrote them.
(() => {
  'use strict';
  const CHANNEL = '@QUORVALE_MESSAGE_CHANNEL@';
  const DELIVER = '@QUORVALE_DELIVER_FUNCTION@';

  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[CHANNEL];
  if (!channel) return;

  // Everything the page could tamper with is taken before any page script
  // runs, and the object is frozen, so a page script cannot make another
  // script's calls go elsewhere or read their answers.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Reject = Promise.reject.bind(Promise);
  const resolved = Promise.resolve.bind(Promise);
  const report = typeof window.reportError === 'function'
    ? window.reportError.bind(window)
    : (error) => setTimeout(() => { throw error; });
  const listeners = new Map();

  // The channel rejects with the failure's JSON text as the error message.
  const failure = (error) => {
    if (error && typeof error === 'object' && typeof error.message === 'string') error = error.message;
    if (typeof error !== 'string') return error;
    try { return parse(error); } catch (_) { return error; }
  };

  const answer = (text) => {
    if (typeof text !== 'string') throw 'The program sent an answer that is no JSON text.';
    return parse(text);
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
    return resolved(sent).then(answer, (error) => { throw failure(error); });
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
    value: (event, text) => {
      const forEvent = listeners.get(event);
      if (!forEvent || forEvent.size === 0) return;
      const payload = parse(text);
      // One failing handler neither stops the others nor the caller.
      for (const [id, handler] of [...forEvent]) {
        try {
          handler({ event, id, payload });
        } catch (error) {
          report(error);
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
