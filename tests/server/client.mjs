// SPDX-License-Identifier: MIT
// Helpers for Node tests: make a test authority, start the fake chat server
// as a child process, call its control API, and talk to it as a client would.

import { spawn, execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { until } from '../support/until.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVER_SCRIPT = path.join(here, 'server.mjs');
export const MAKE_CA_SCRIPT = path.resolve(here, '../tls/make-ca.sh');

/** Makes (or reuses) a test authority and server certificate in `dir`. */
export async function makeTestCa(dir) {
  await promisify(execFile)('bash', [MAKE_CA_SCRIPT, dir]);
  return {
    dir,
    ca: path.join(dir, 'ca.pem'),
    cert: path.join(dir, 'server.pem'),
    key: path.join(dir, 'server-key.pem'),
    rogueCa: path.join(dir, 'rogue-ca.pem'),
    rogueCert: path.join(dir, 'rogue-server.pem'),
    rogueKey: path.join(dir, 'rogue-server-key.pem'),
  };
}

/**
 * Starts the server as a child process and waits for its JSON line.
 * options: tls (from makeTestCa), port (0), mode ('local' | 'sso'),
 * assets (folder), args (extra arguments), log (pass --log).
 */
export async function startServer({ tls, port = 0, mode = 'local', assets, args = [], log = false } = {}) {
  const controlToken = randomBytes(16).toString('hex');
  const argv = [SERVER_SCRIPT, '--cert', tls.cert, '--key', tls.key, '--port', String(port), '--mode', mode,
    '--control-token', controlToken, '--exit-with-stdin', ...(assets ? ['--assets', assets] : []), ...(log ? ['--log'] : []), ...args];
  const child = spawn(process.execPath, argv, { stdio: ['pipe', 'pipe', 'inherit'] });
  const info = await new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk;
      const nl = text.indexOf('\n');
      if (nl < 0) return;
      child.stdout.off('data', onData);
      try { resolve(JSON.parse(text.slice(0, nl))); } catch (error) { reject(error); }
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`server exited with ${code} before listening`)));
  });
  return new ServerHandle(child, info, readFileSync(tls.ca));
}

export class ServerHandle {
  constructor(child, info, ca) {
    this.child = child;
    this.port = info.port;
    this.origin = info.origin;
    this.controlToken = info.control;
    this.ca = ca;
    this.control = new ControlClient(this.origin, ca, info.control);
  }

  /** A new client with its own cookie jar, like one browser or one program run. */
  client() {
    return new ChatClient(this.origin, this.ca);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    await exited;
  }
}

/** One HTTPS call; the answer's body is kept whole as bytes. */
export function httpsRequest(url, { method = 'GET', headers = {}, body, ca, timeoutMs = 10_000 } = {}) {
  const payload = body === undefined ? undefined : Buffer.from(body);
  // Node sends DELETE bodies without framing unless told their length.
  const all = payload === undefined ? headers : { 'Content-Length': String(payload.length), ...headers };
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method, headers: all, ca, agent: false, timeout: timeoutMs }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const raw = Buffer.concat(chunks);
        resolve({
          status: res.statusCode,
          headers: res.headers,
          rawHeaders: res.rawHeaders,
          raw,
          text: raw.toString('utf8'),
          json() { return JSON.parse(raw.toString('utf8')); },
        });
      });
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer within ${timeoutMs} ms`)));
    req.on('error', reject);
    req.end(payload);
  });
}

export class ControlClient {
  constructor(origin, ca, token) {
    this.origin = origin;
    this.ca = ca;
    this.token = token;
  }

  async call(method, route, body, { timeoutMs } = {}) {
    const res = await httpsRequest(`${this.origin}/__control${route}`, {
      method,
      ca: this.ca,
      timeoutMs,
      headers: { 'x-control-token': this.token, ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    if (res.status !== 200) throw new Error(`control ${method} ${route}: ${res.status} ${res.text}`);
    return res.json();
  }

  reset() { return this.call('POST', '/reset', {}); }
  /** Installs a rule (see README); answers the rule with its id. */
  async rule(wanted) { return (await this.call('POST', '/rules', wanted)).rule; }
  clearRules() { return this.call('DELETE', '/rules'); }
  async release() { return (await this.call('POST', '/release', {})).released; }

  async requests(filter = {}) {
    const query = new URLSearchParams(Object.entries(filter).map(([k, v]) => [k, String(v)])).toString();
    return (await this.call('GET', `/requests${query ? `?${query}` : ''}`)).requests;
  }
  async count(filter = {}) { return (await this.requests(filter)).length; }
  clearRequests() { return this.call('DELETE', '/requests'); }
  waitForRequests(filter, count = 1, timeoutMs = 5000) {
    return until(async () => { const r = await this.requests(filter); return r.length >= count ? r : null; },
      { timeout: timeoutMs, interval: 20, what: `${count} request(s) matching ${JSON.stringify(filter)}` });
  }

  async streams() { return (await this.call('GET', '/streams')).streams; }
  waitForStreams(count = 1, { email, timeoutMs = 5000 } = {}) {
    return until(async () => {
      const s = (await this.streams()).filter((x) => email === undefined || x.email === email);
      return s.length >= count ? s : null;
    }, { timeout: timeoutMs, interval: 20, what: `${count} open event stream(s)` });
  }
  async pushPacket(packet, filter = {}) { return (await this.call('POST', '/streams/write', { packet, ...filter })).delivered; }
  async writeStream(wanted) { return (await this.call('POST', '/streams/write', wanted)).delivered; }
  /** `count` stamped packets at `rate` a second (see README); resolves with {delivered, dropped} once the last is written. */
  pulse(count, rate, filter = {}) {
    return this.call('POST', '/streams/pulse', { count, rate, ...filter }, { timeoutMs: 120_000 + (count / rate) * 1000 });
  }
  async dropStreams(filter = {}, mode = 'end') { return (await this.call('POST', '/streams/drop', { ...filter, mode })).dropped; }
  async pushEvent(event) { return (await this.call('POST', '/events', event)).event; }
  async postMessage(message) { return (await this.call('POST', '/messages', message)).message; }

  /** Lays down a batch of `email` whose deliveries stand at the given statuses. */
  async addInvitation(email, deliveries, extra = {}) { return (await this.call('POST', '/invitations', { email, deliveries, ...extra })).invitation; }
  /** The next `times` deliveries to `email` meet `outcome` ('fail' or 'unconfirmed') at the provider. */
  scriptDeliveries(email, outcome, times = 1) { return this.call('POST', '/deliveries', { email, outcome, times }); }

  createSession(email) { return this.call('POST', '/sessions', { email }); }
  async sessions() { return (await this.call('GET', '/sessions')).sessions; }
  async expire(filter = {}) { return (await this.call('POST', '/sessions/expire', filter)).expired; }
  async createDevice(email) { return (await this.call('POST', '/devices', { email })).device; }
  async devices() { return (await this.call('GET', '/devices')).devices; }
  /** A desktop sign-in code for `challenge`, as the browser's approval would get it. */
  async issueCode(email, challenge) { return (await this.call('POST', '/codes', { email, challenge })).code; }
  async expireCodes(code) { return (await this.call('POST', '/codes/expire', code === undefined ? {} : { code })).expired; }
  async settings(changes) {
    return (changes === undefined ? await this.call('GET', '/settings') : await this.call('POST', '/settings', changes)).settings;
  }
}

/** A client with a cookie jar that sends the server's own Origin on calls that change something. */
export class ChatClient {
  constructor(origin, ca) {
    this.origin = origin;
    this.ca = ca;
    this.cookies = new Map();
  }

  cookieHeader() {
    return [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  }

  #keep(res) {
    const set = res.headers['set-cookie'] ?? [];
    for (const line of set) {
      const [pair, ...attributes] = line.split(';');
      const eq = pair.indexOf('=');
      const name = pair.slice(0, eq).trim();
      const gone = attributes.some((a) => /^\s*max-age=0\s*$/i.test(a));
      if (gone) this.cookies.delete(name); else this.cookies.set(name, pair.slice(eq + 1).trim());
    }
  }

  /** `json` sends a JSON body; `body` sends text as it is; `origin: false` leaves Origin out. */
  async request(target, { method = 'GET', headers = {}, json, body, origin = true } = {}) {
    const all = { ...headers };
    if (this.cookies.size) all.Cookie = this.cookieHeader();
    if (origin && method !== 'GET' && method !== 'HEAD') all.Origin = this.origin;
    let payload = body;
    if (json !== undefined) { payload = JSON.stringify(json); all['Content-Type'] = 'application/json'; }
    const res = await httpsRequest(`${this.origin}${target}`, { method, headers: all, body: payload, ca: this.ca });
    this.#keep(res);
    return res;
  }

  async signInDemo(person = 'alex') {
    const res = await this.request('/auth/demo', { method: 'POST', json: { person } });
    if (res.status !== 200) throw new Error(`demo sign-in failed: ${res.status} ${res.text}`);
    return res.json();
  }

  /** Opens the event stream; answers the reader once the head has arrived. */
  stream(target) {
    return new Promise((resolve, reject) => {
      const headers = this.cookies.size ? { Cookie: this.cookieHeader() } : {};
      const req = https.request(`${this.origin}${target}`, { headers, ca: this.ca, agent: false }, (res) => resolve(new EventStreamReader(req, res)));
      req.on('error', reject);
      req.end();
    });
  }
}

/** Cuts a stream body into blocks at each pair of line feeds and keeps them for waiting tests. */
export class EventStreamReader {
  constructor(req, res) {
    this.req = req;
    this.res = res;
    this.status = res.statusCode;
    this.blocks = [];
    this.ended = false;
    let buffer = Buffer.alloc(0);
    res.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let at = buffer.indexOf('\n\n'); at >= 0; at = buffer.indexOf('\n\n')) {
        this.blocks.push(parseBlock(buffer.subarray(0, at).toString('utf8')));
        buffer = buffer.subarray(at + 2);
      }
    });
    const end = () => { this.ended = true; };
    res.on('end', end);
    res.on('close', end);
    res.on('error', end);
  }

  /** Waits for a block for which `predicate` holds, looking at blocks from index `from` on. */
  next(predicate = () => true, { from = 0, timeoutMs = 5000 } = {}) {
    return until(() => this.blocks.slice(from).find(predicate), { timeout: timeoutMs, interval: 20, what: 'an event stream block' });
  }

  waitForEnd(timeoutMs = 5000) {
    return until(() => this.ended, { timeout: timeoutMs, interval: 20, what: 'the end of the event stream' });
  }

  close() {
    this.req.destroy();
  }
}

function parseBlock(text) {
  const block = { text, event: null, id: null, data: null };
  for (const line of text.split('\n')) {
    if (line.startsWith('event: ')) block.event = line.slice(7);
    else if (line.startsWith('id: ')) block.id = line.slice(4);
    else if (line.startsWith('data: ') && block.data === null) {
      try { block.data = JSON.parse(line.slice(6)); } catch { block.data = undefined; }
    }
  }
  return block;
}
