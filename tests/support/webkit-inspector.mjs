// SPDX-License-Identifier: MIT
// Drives a page of a WebKitGTK web view through its remote inspector. The
// program must run with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port>; the
// page must be the first inspectable target.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';

import { until } from './until.mjs';

// A loopback port for a program's inspector, held for this test until
// `release` (or this process's exit). WebKit cannot bind port 0 and say
// which port it took, so the port is chosen here: below the range the
// kernel hands out for port 0 and outgoing connections (so nothing else of
// the machine's picks it by chance), and claimed by a lock file that every
// test of this suite honours, so no two tests run with one port.
const CLAIMS = path.join(os.tmpdir(), 'quorvale-test-ports');
const FIRST_PORT = 20000;
const PORTS = 10000;

function holderAlive(file) {
  try {
    const pid = Number(fs.readFileSync(file, 'utf8'));
    if (!Number.isInteger(pid) || pid <= 0) return false;
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

function bindable(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function claimPort() {
  fs.mkdirSync(CLAIMS, { recursive: true });
  const start = Math.floor(Math.random() * PORTS);
  for (let i = 0; i < PORTS; i += 1) {
    const port = FIRST_PORT + ((start + i) % PORTS);
    const file = path.join(CLAIMS, `${port}`);
    let fd;
    try {
      fd = fs.openSync(file, 'wx');
    } catch {
      // Claimed already; a claim whose holder died is taken over.
      if (holderAlive(file)) continue;
      try { fs.unlinkSync(file); } catch { /* another test took it over first */ }
      continue;
    }
    fs.writeSync(fd, String(process.pid));
    fs.closeSync(fd);
    const release = () => { try { fs.unlinkSync(file); } catch { /* gone */ } };
    if (await bindable(port)) {
      process.once('exit', release);
      return { port, release };
    }
    release();
  }
  throw new Error('no loopback port left to claim');
}

export class Inspector {
  static async connect(port, { timeout = 20000 } = {}) {
    // A socket opened before the page exists never hears of it: wait until
    // the inspector's index lists the page, and take its socket path there.
    // The index goes on listing a page whose web process has just crashed,
    // until the new one has loaded it: a socket opened in between hears of
    // no target either, so it is given up and a new one opened, until the
    // limit.
    return until(async () => {
      const path = await until(async () => {
        try {
          const index = await (await fetch(`http://127.0.0.1:${port}/`)).text();
          return index.match(/\/socket\/\d+\/\d+\/WebPage/)?.[0];
        } catch {
          return null;
        }
      }, { timeout, interval: 100, what: 'the page in the inspector' });
      // The target announcement can come in the same packet as the
      // handshake, so the listener is in place before the socket opens.
      const inspector = new Inspector(new WebSocket(`ws://127.0.0.1:${port}${path}`));
      const opened = await new Promise((resolve) => {
        inspector.socket.once('open', () => resolve(true));
        inspector.socket.once('error', () => resolve(false));
      });
      if (opened) {
        try {
          await until(() => inspector.target, { timeout: 2000, what: 'the page target' });
          return inspector;
        } catch {
          // No target on this socket: a new one follows.
        }
      }
      // A socket given up may still report its end as an error.
      inspector.socket.on('error', () => {});
      inspector.close();
      return null;
    }, { timeout, interval: 100, what: 'the page target' });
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
