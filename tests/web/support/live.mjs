// SPDX-License-Identifier: MIT
// Stand-ins for the browser's server-sent-events client and web notifications,
// and a recorder for the callbacks that the controller hands to `subscribe`.
import { afterEach } from 'node:test';

export class FakeEventSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static opened = [];

  constructor(url) {
    this.url = url;
    this.readyState = FakeEventSource.CONNECTING;
    this.named = new Map();
    this.onmessage = null;
    this.onerror = null;
    FakeEventSource.opened.push(this);
  }

  addEventListener(type, listener) {
    this.named.set(type, [...(this.named.get(type) ?? []), listener]);
  }

  close() {
    this.readyState = FakeEventSource.CLOSED;
  }

  message(data) {
    this.readyState = FakeEventSource.OPEN;
    this.onmessage?.({ data });
  }

  event(type, data = '') {
    for (const listener of this.named.get(type) ?? []) listener({ type, data });
  }

  // The platform reports every failure as an error; after a refused answer it
  // also closes the source for good.
  fail({ refused }) {
    this.readyState = refused ? FakeEventSource.CLOSED : FakeEventSource.CONNECTING;
    this.onerror?.({ type: 'error' });
  }

  static live() {
    return FakeEventSource.opened.filter((source) => source.readyState !== FakeEventSource.CLOSED);
  }
}

export class FakeNotification {
  static permission = 'default';
  static answer = 'granted';
  static shown = [];

  static async requestPermission() {
    FakeNotification.permission = FakeNotification.answer;
    return FakeNotification.answer;
  }

  constructor(title, options) {
    this.title = title;
    this.options = options;
    this.closed = false;
    this.onclick = null;
    FakeNotification.shown.push(this);
  }

  close() {
    this.closed = true;
  }
}

// Records every callback in one log, so tests can check their order.
export function recorder(apiAnswer) {
  const log = [];
  const paths = [];
  const callbacks = {
    api: (path) => {
      paths.push(path);
      return apiAnswer(path);
    },
    packet: (packet) => log.push(['packet', packet]),
    expired: () => log.push(['expired']),
    connection: (up) => log.push(['connection', up]),
  };
  return { log, paths, callbacks };
}

// A packet callback that fails the first time, as a broken render would, and
// logs every packet's cursor.
export function failingFirstPacket(log) {
  let first = true;
  return (packet) => {
    log.push(['packet', packet.cursor]);
    if (first) {
      first = false;
      throw new Error('render failed');
    }
  };
}

// Starts subscriptions and stops every one still running after each test of
// the file that asks for it.
export function subscriptions(subscribe) {
  let stops = [];
  afterEach(() => {
    for (const stop of stops) stop();
    stops = [];
  });
  return (callbacks) => {
    const stop = subscribe(callbacks);
    stops.push(stop);
    return stop;
  };
}

export const cursorAnswer = (cursor) => (path) =>
  path === '/api/events' ? Promise.resolve({ data: { cursor } }) : Promise.resolve({ data: {} });

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
