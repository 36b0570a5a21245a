// SPDX-License-Identifier: MIT
// The live event stream, in server-sent events form. Every block ends with
// two line feeds; a packet block carries an id line and one data line with
// the packet's JSON, so both the browser's EventSource and the desktop's own
// reader take it.

import { breakOff } from './http-util.mjs';
import { visibleTo } from './store.mjs';

const DECIMAL = /^(0|[1-9][0-9]*)$/;
// How long a pulse waits for its reader to come back before writing on.
const PULSE_PAUSE_MS = 30_000;

export function packetBlock(packet) {
  const id = Number.isSafeInteger(packet?.cursor) ? `id: ${packet.cursor}\n` : '';
  return `${id}data: ${JSON.stringify(packet)}\n\n`;
}

/** The block that tells both readers the session is over. */
export const EXPIRED_BLOCK = 'event: expired\ndata: {}\n\n';

function send(stream, text) {
  if (!stream.res.writableEnded && !stream.res.destroyed) stream.res.write(text);
}

/**
 * How far the clock `raw` (milliseconds since the epoch with fractions, as a
 * time origin plus a monotonic count gives them) sits off the wall clock.
 * Each Date.now() is read between readings of `raw`, so a thread held up
 * between two readings only widens the bounds they give: taking a single
 * difference of `raw` and Date.now() as the offset (the smallest one seen)
 * put clocks on a loaded machine tens of milliseconds ahead. Date.now()
 * counts whole milliseconds and `raw` may count coarser steps (WebKit's
 * page clock counts whole ones), so a Date.now() bounds the clock from below
 * by the reading before it and from above by the first reading past the one
 * after it. Readings go on until the bounds are about a step wide, for at
 * least `minMs` and at most `maxMs` of the clock's steps; answers their
 * middle. A thread held up past `maxMs` (a loaded machine can stop it for a
 * hundred) has taken no readings meanwhile, so the readings go on until
 * `maxMs` has passed with at least a few dozen steps read, within a second
 * in all. Self-contained, so a page can be given its source.
 */
export function clockOffset(raw, minMs = 5, maxMs = 50) {
  let low = -Infinity;
  let high = Infinity;
  let step = Infinity;
  let last = raw();
  // The latest Date.now() whose following reading of `raw` is `last`.
  let pending = null;
  const start = last;
  const begun = Date.now();
  const until = begun + maxMs;
  let steps = 0;
  for (;;) {
    const wall = Date.now();
    const after = raw();
    low = Math.max(low, last - wall - 1);
    if (after > last) {
      if (pending !== null) high = Math.min(high, after - pending);
      step = Math.min(step, after - last);
      steps += 1;
    }
    pending = wall;
    last = after;
    if (after - start >= minMs && high - low <= Math.min(step, 1) + 0.25) break;
    if ((wall >= until && steps >= 32) || wall >= begun + 1000) break;
  }
  return Number.isFinite(high) ? (low + high) / 2 : low + 1;
}

/** Milliseconds since the epoch with fractions, brought to the wall clock. */
export function wallClock() {
  const raw = () => performance.timeOrigin + performance.now();
  const offset = clockOffset(raw);
  return () => raw() - offset;
}

export class StreamHub {
  constructor(store) {
    this.store = store;
    this.streams = new Set();
    this.nextId = 1;
    store.listeners.add((entry) => this.#deliver(entry));
  }

  /**
   * Parses the starting cursor: the query's `after`, or the browser's
   * Last-Event-ID when it reconnects on its own (it repeats the first
   * address, so the id is the newer position).
   */
  static startCursor(params, lastEventId) {
    if (typeof lastEventId === 'string' && DECIMAL.test(lastEventId)) return BigInt(lastEventId);
    const after = params.get('after');
    if (after === null || !DECIMAL.test(after)) return null;
    return BigInt(after);
  }

  /** `opening: false` leaves out the opening packet, for tests of a stream that stays silent. */
  open(req, res, session, after, { opening = true } = {}) {
    res.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    const stream = { id: this.nextId++, res, session: session.id, email: session.email, after: after.toString(), opened: new Date().toISOString() };
    this.streams.add(stream);
    const forget = () => this.streams.delete(stream);
    res.on('close', forget);
    // A client that went away must not take the server down with a late write.
    res.on('error', forget);
    req.socket.setNoDelay(true);
    if (!opening) {
      res.flushHeaders();
      return stream;
    }
    // Every stream opens with one packet, so the page knows at once that it is live.
    const current = BigInt(this.store.cursor);
    let packet;
    const backlog = after <= current ? this.store.eventsAfter(session.email, Number(after)) : null;
    if (backlog === null) {
      // A cursor from the future (the data was reset) or one the log no longer reaches.
      packet = { cursor: this.store.cursor, events: [], reset: true };
    } else {
      packet = { cursor: this.store.cursor, events: backlog };
    }
    res.write(packetBlock(packet));
    return stream;
  }

  #deliver(entry) {
    for (const stream of this.streams) {
      if (!visibleTo(entry, stream.email)) continue;
      send(stream, packetBlock({ cursor: entry.event.id, events: [entry.event] }));
    }
  }

  #select(filter = {}) {
    return [...this.streams].filter((s) => (filter.email === undefined || s.email === filter.email)
      && (filter.session === undefined || s.session === filter.session));
  }

  list() {
    return [...this.streams].map(({ id, email, after, opened }) => ({ id, email, after, opened }));
  }

  /** Writes text to the chosen streams as it is; returns how many got it. */
  write(text, filter) {
    const chosen = this.#select(filter);
    for (const s of chosen) send(s, text);
    return chosen.length;
  }

  /**
   * Writes the pieces one after another, `intervalMs` apart, each flushed on
   * its own, so a reader gets them as separate chunks (a block can be cut
   * anywhere, inside a character too). `then` ends the body cleanly ("end")
   * or cuts the connection ("destroy") after the last piece, which drops a
   * block in the middle when the pieces stop inside one. Resolves with how
   * many streams were chosen, once the last piece is written.
   */
  async writeChunks(pieces, filter, { intervalMs = 0, then = null } = {}) {
    const chosen = this.#select(filter);
    for (const [i, piece] of pieces.entries()) {
      if (i > 0 && intervalMs > 0) await new Promise((resolve) => setTimeout(resolve, intervalMs));
      for (const s of chosen) send(s, piece);
      // Lets the socket take this piece before the next one joins it.
      await new Promise((resolve) => setImmediate(resolve));
    }
    if (then !== null) {
      for (const s of chosen) {
        this.streams.delete(s);
        if (then === 'destroy') breakOff(s.res); else s.res.end();
      }
    }
    return chosen.length;
  }

  /**
   * Writes `count` packets without events at `rate` packets a second, each
   * stamped with the moment it is written (`sent`, milliseconds since the
   * epoch with fractions), for measuring how long a packet takes to reach
   * its reader. Pacing keeps to the start time, so a late timer is made up
   * by writing the packets that are due together. The chosen streams are
   * those open at each write: while none is (a reader reconnecting), the
   * pulse pauses, for at most `PULSE_PAUSE_MS` at a time. Resolves, once the
   * last packet is written, with how many streams got packets and how many
   * packets had no stream to go to.
   */
  async pulse(filter, { count, rate }) {
    const clock = wallClock();
    const reached = new Set();
    let start = performance.now();
    let dropped = 0;
    for (let written = 0; written < count;) {
      let chosen = this.#select(filter);
      if (chosen.length === 0) {
        const paused = performance.now();
        while (chosen.length === 0 && performance.now() - paused < PULSE_PAUSE_MS) {
          await new Promise((resolve) => setTimeout(resolve, 5));
          chosen = this.#select(filter);
        }
        // The pause does not count against the pace.
        start += performance.now() - paused;
      }
      const due = Math.min(count, Math.floor(((performance.now() - start) * rate) / 1000) + 1);
      for (; written < due; written += 1) {
        const block = packetBlock({ cursor: this.store.cursor, events: [], sent: clock() });
        for (const s of chosen) {
          send(s, block);
          reached.add(s.id);
        }
        if (chosen.length === 0) dropped += 1;
      }
      const next = start + (written * 1000) / rate;
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, next - performance.now())));
    }
    return { delivered: reached.size, dropped };
  }

  /** Ends the chosen streams: "end" finishes the body cleanly, "destroy" cuts the connection (the stream, on HTTP/2). */
  drop(filter, mode = 'end') {
    const chosen = this.#select(filter);
    for (const s of chosen) {
      this.streams.delete(s);
      if (mode === 'destroy') breakOff(s.res); else s.res.end();
    }
    return chosen.length;
  }

  /** Tells the streams of a session that it expired, then closes them. */
  expire(sessionId) {
    const chosen = this.#select({ session: sessionId });
    for (const s of chosen) {
      this.streams.delete(s);
      s.res.end(EXPIRED_BLOCK);
    }
    return chosen.length;
  }
}
