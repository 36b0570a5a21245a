// SPDX-License-Identifier: MIT
// The few calls of Chromium's DevTools protocol that the comparison needs:
// evaluate in the page, set a cookie and close the browser. Nothing else is
// switched on, so the browser records nothing for its debugger meanwhile.
import { createRequire } from 'node:module';
import { until } from '../../tests/support/until.mjs';

// The test tooling's WebSocket client (tests/package.json).
const WebSocket = createRequire(new URL('../../tests/package.json', import.meta.url))('ws');

async function json(url) {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`${url}: ${answer.status}`);
  return answer.json();
}

class Session {
  static async open(url) {
    const socket = new WebSocket(url, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new Session(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(message.error.message));
      else waiter.resolve(message.result);
    });
    socket.on('close', () => {
      for (const waiter of this.pending.values()) waiter.reject(new Error('the browser closed its debugging connection'));
      this.pending.clear();
    });
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  close() {
    this.socket.close();
  }
}

export class ChromiumPage {
  /** Connects to the page of `origin` in the browser debugged on `port`. */
  static async connect(port, origin, { timeout = 20000 } = {}) {
    const target = await until(async () => {
      try {
        const list = await json(`http://127.0.0.1:${port}/json/list`);
        return list.find((t) => t.type === 'page' && t.url.startsWith(origin));
      } catch {
        return null;
      }
    }, { timeout, interval: 50, what: 'the page in the browser\'s debugger' });
    return new ChromiumPage(port, await Session.open(target.webSocketDebuggerUrl));
  }

  constructor(port, session) {
    this.port = port;
    this.session = session;
  }

  /** The value of `expression` (a promise is awaited); a throw becomes an error. */
  async value(expression) {
    const { result, exceptionDetails } = await this.session.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(`page threw: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  setCookie(cookie) {
    return this.session.send('Network.setCookie', cookie);
  }

  /** Asks the browser to end, as its window's close would. */
  async closeBrowser() {
    const version = await json(`http://127.0.0.1:${this.port}/json/version`);
    const browser = await Session.open(version.webSocketDebuggerUrl);
    await browser.send('Browser.close').catch(() => {});
    browser.close();
    this.session.close();
  }

  close() {
    this.session.close();
  }
}
