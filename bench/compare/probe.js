// SPDX-License-Identifier: MIT
// Measuring aid that bench/compare.sh puts first into the page of the front
// end copy that both the program and Chromium show; the shipped page never
// carries it. It notes, in the page's own clock, when the sign-in screen and
// when the workspace were first painted, and when live packets stamped by
// the fake server reach the page. The runner reads `__BENCH__` back through
// each engine's inspector.
(() => {
  'use strict';
  // Milliseconds since the epoch with fractions. An engine's time origin can
  // sit a few milliseconds off the wall clock; `calibrate` finds by how much.
  const raw = () => performance.timeOrigin + performance.now();
  let offset = 0;
  const now = () => raw() - offset;
  const marks = {};
  const waiting = new Map();
  const packets = { count: 0, keep: 0, delays: [], stamps: [] };
  // While a list: when each answer of the shell's request became the page's
  // response object, for the legs of a call.
  let responses = null;
  // Live messages in the open conversation: when each one's packet reached
  // the page and when its row was first painted, by message id.
  const rows = { watching: false, arrived: new Map(), painted: new Map(), waiting: new Map() };

  // A task posted from an animation frame callback runs once that frame's
  // rendering is done: the moment the change was first painted.
  function markAfterPaint(name) {
    if (name in marks) return;
    marks[name] = null;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        marks[name] = raw();
        performance.mark(`bench-${name}`);
        for (const resolve of waiting.get(name) ?? []) resolve(marks[name]);
        waiting.delete(name);
      };
      channel.port2.postMessage(null);
    });
  }

  const shown = (id) => {
    const node = document.getElementById(id);
    return node !== null && !node.hidden;
  };
  const filled = (selector) => document.querySelector(selector) !== null;

  const observer = new MutationObserver(look);

  function look() {
    // The desktop's sign-in screen, or the browser's with its people.
    if (shown('desktop-signin') || (shown('demo') && filled('#demo-people button'))) markAfterPaint('signin');
    // The workspace with its inbox and the open conversation's messages.
    if (shown('workspace') && filled('#conversations [data-conversation]') && filled('#messages article')) {
      markAfterPaint('workspace');
      // Nothing later is measured by marks; later pages pay nothing for it.
      observer.disconnect();
    }
  }

  observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });

  // A packet as its listener gets it: the time first, the parsing after.
  function packet(at, payload) {
    const data = typeof payload === 'string' ? JSON.parse(payload) : payload;
    if (rows.watching && Array.isArray(data?.events)) {
      for (const event of data.events) {
        if (event?.type === 'message.created' && !rows.arrived.has(event.message_id)) rows.arrived.set(event.message_id, at);
      }
    }
    if (typeof data?.sent !== 'number') return;
    packets.count += 1;
    if (packets.delays.length < packets.keep) {
      packets.delays.push(at - data.sent);
      packets.stamps.push([data.sent, at]);
    }
  }

  // In the program the page's transport makes a response object of each
  // answer of the shell's request, just after the answer's promise settled.
  const Answer = globalThis.Response;
  if (typeof Answer === 'function') {
    globalThis.Response = class extends Answer {
      constructor(...args) {
        if (responses !== null) responses.push(now());
        super(...args);
      }
    };
  }

  // In a browser the page reads the stream through EventSource; this listener
  // joins each one after the page's own handler, as the runner's listener on
  // the shell's events does in the program.
  const Source = globalThis.EventSource;
  if (typeof Source === 'function') {
    globalThis.EventSource = class extends Source {
      constructor(...args) {
        super(...args);
        queueMicrotask(() => this.addEventListener('message', (message) => packet(now(), message.data)));
      }
    };
  }

  // A new message's row is the last of the timeline; its reaction buttons
  // carry its id. Only the list's own children are watched, so a redraw
  // costs the watch one look at the last row.
  function lastRowId(list) {
    const action = list.lastElementChild?.querySelector('.reaction')?.dataset.action;
    return action === undefined ? NaN : Number.parseInt(action, 10);
  }

  function rowAdded(list) {
    const id = lastRowId(list);
    if (Number.isNaN(id) || rows.painted.has(id)) return;
    rows.painted.set(id, null);
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        rows.painted.set(id, now());
        for (const resolve of rows.waiting.get(id) ?? []) resolve();
        rows.waiting.delete(id);
      };
      channel.port2.postMessage(null);
    });
  }

  let rowWatch = null;

  globalThis.__BENCH__ = {
    marks,
    packets,
    now,
    packet,
    /**
     * Measures how far the page's clock is off the wall clock with the
     * runner's `estimate` (given as source, so page and runner count the same
     * way) and takes it off `now` from here on; answers the offset, which
     * marks still carry.
     */
    calibrate(estimate) {
      offset = estimate(raw);
      return offset;
    },
    /** Resolves with the mark's time (uncorrected) once it is painted. */
    when(name) {
      if (typeof marks[name] === 'number') return Promise.resolve(marks[name]);
      return new Promise((resolve) => waiting.set(name, [...(waiting.get(name) ?? []), resolve]));
    },
    /** Starts noting when live messages arrive and when their rows are painted. */
    watchRows() {
      const list = document.getElementById('messages');
      rows.watching = true;
      rows.arrived.clear();
      rows.painted.clear();
      rowWatch?.disconnect();
      rowWatch = new MutationObserver(() => rowAdded(list));
      rowWatch.observe(list, { childList: true });
    },
    unwatchRows() {
      rows.watching = false;
      rowWatch?.disconnect();
      rowWatch = null;
    },
    /**
     * Resolves, once the row of message `id` is painted, with the time from
     * its packet's arrival to that paint in ms (null when the packet came
     * only after the row, or nothing came within `timeout` ms).
     */
    rowTime(id, timeout) {
      const answer = () => {
        const arrived = rows.arrived.get(id);
        const painted = rows.painted.get(id);
        return typeof arrived === 'number' && typeof painted === 'number' && painted >= arrived ? painted - arrived : null;
      };
      if (typeof rows.painted.get(id) === 'number') return Promise.resolve(answer());
      return new Promise((resolve) => {
        const late = setTimeout(() => resolve(null), timeout);
        rows.waiting.set(id, [...(rows.waiting.get(id) ?? []), () => {
          clearTimeout(late);
          resolve(answer());
        }]);
      });
    },
    /** Starts counting packets afresh, keeping the delays of the first `keep`. */
    countPackets(keep) {
      packets.count = 0;
      packets.keep = keep;
      packets.delays = [];
      packets.stamps = [];
    },
    /** Starts noting when response objects are made; answers the list. */
    noteResponses() {
      responses = [];
      return responses;
    },
    /** Stops noting them; answers what was noted. */
    takeResponses() {
      const taken = responses ?? [];
      responses = null;
      return taken;
    },
  };
})();
