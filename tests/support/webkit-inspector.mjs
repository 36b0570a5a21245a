// SPDX-License-Identifier: MIT
// Drives a page of a WebKitGTK web view through its remote inspector. The
// program must run with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port>; the
// page must be the first inspectable target.
import net from 'node:net';
import WebSocket from 'ws';

// A TCP port that was free a moment ago.
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function until(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

export class Inspector {
  static async connect(port, { timeout = 20000 } = {}) {
    // A socket opened before the page exists never hears of it: wait until
    // the inspector's index lists the page, and take its socket path there.
    const path = await until(async () => {
      try {
        const index = await (await fetch(`http://127.0.0.1:${port}/`)).text();
        return index.match(/\/socket\/\d+\/\d+\/WebPage/)?.[0];
      } catch {
        return null;
      }
    }, { timeout, interval: 100, what: 'the page in the inspector' });
    // The target announcement can come in the same packet as the handshake,
    // so the listener is in place before the socket opens.
    const inspector = new Inspector(new WebSocket(`ws://127.0.0.1:${port}${path}`));
    await new Promise((resolve, reject) => {
      inspector.socket.once('open', resolve);
      inspector.socket.once('error', reject);
    });
    await until(() => inspector.target, { timeout, what: 'the page target' });
    return inspector;
  }

  constructor(socket) {
    this.socket = socket;
    this.target = null;
    this.nextId = 1;
    this.pending = new Map();
    socket.on('message', (data) => this.receive(JSON.parse(data.toString())));
  }

  receive(message) {
    if (message.method === 'Target.targetCreated') {
      this.target ??= message.params.targetInfo.targetId;
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(message.params.message);
      const waiter = this.pending.get(inner.id);
      if (waiter) {
        this.pending.delete(inner.id);
        waiter(inner);
      }
    }
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, (inner) => (inner.error ? reject(new Error(inner.error.message)) : resolve(inner.result)));
      this.socket.send(JSON.stringify({
        id: this.nextId++,
        method: 'Target.sendMessageToTarget',
        params: { targetId: this.target, message: JSON.stringify({ id, method, params }) },
      }));
    });
  }

  // Evaluates `expression` in the page; a promise is awaited. Answers
  // { value } or { thrown } (the rejection or exception value).
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', { expression, returnByValue: false, emulateUserGesture: true });
    let remote = result.result;
    let thrown = result.wasThrown;
    if (!thrown && remote.type === 'object' && remote.className === 'Promise') {
      const awaited = await this.send('Runtime.awaitPromise', { promiseObjectId: remote.objectId, returnByValue: true });
      remote = awaited.result;
      thrown = awaited.wasThrown;
    } else if (remote.objectId) {
      const byValue = await this.send('Runtime.evaluate', { expression: `(${expression})`, returnByValue: true });
      remote = byValue.result;
    }
    const value = remote.type === 'undefined' ? undefined : remote.value;
    return thrown ? { thrown: value ?? remote.description } : { value };
  }

  async value(expression) {
    const answer = await this.evaluate(expression);
    if ('thrown' in answer) throw new Error(`page threw: ${JSON.stringify(answer.thrown)}`);
    return answer.value;
  }

  close() {
    this.socket.close();
  }
}
