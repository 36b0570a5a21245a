// SPDX-License-Identifier: MIT
// Scripted misbehaviour: tests install rules that match the next calls of a
// path and make them fail, wait, hang, break off or answer raw bytes.

import { HttpError, breakOff, hasBody, isObject, sleep } from './http-util.mjs';

const ACTIONS = new Set(['pass', 'respond', 'hold', 'reset', 'raw', 'cut', 'stall', 'lose']);
// A lost answer looks like a gateway that gave up after the server did the work.
const LOST_STATUS = 502;

export class Rules {
  constructor() {
    this.rules = [];
    this.held = new Set();
    this.nextId = 1;
  }

  /** Validates and installs a rule; answers its public form. */
  add(wanted) {
    if (!isObject(wanted)) throw new HttpError(400, 'A rule is a JSON object.');
    const rule = {
      id: this.nextId++,
      method: optionalText(wanted.method, 'method'),
      path: optionalText(wanted.path, 'path'),
      prefix: optionalText(wanted.prefix, 'prefix'),
      times: wanted.times === undefined ? 1 : wanted.times,
      delay_ms: wanted.delay_ms ?? 0,
      action: wanted.action ?? (wanted.status !== undefined ? 'respond' : 'pass'),
      status: wanted.status ?? (wanted.action === 'lose' ? LOST_STATUS : 200),
      headers: wanted.headers ?? {},
      body: responseBody({ ...wanted, status: wanted.status ?? (wanted.action === 'lose' ? LOST_STATUS : undefined) }),
      raw: wanted.raw_base64 !== undefined ? Buffer.from(wanted.raw_base64, 'base64') : (wanted.raw !== undefined ? Buffer.from(String(wanted.raw), 'latin1') : null),
      real: wanted.real ?? false,
      used: 0,
    };
    if (rule.times !== null && !(Number.isInteger(rule.times) && rule.times > 0)) throw new HttpError(400, '`times` is a positive integer, or null for every call.');
    if (!Number.isFinite(rule.delay_ms) || rule.delay_ms < 0) throw new HttpError(400, '`delay_ms` is a non-negative number.');
    if (!ACTIONS.has(rule.action)) throw new HttpError(400, `Unknown action ${rule.action}.`);
    if (!Number.isInteger(rule.status) || rule.status < 100 || rule.status > 999) throw new HttpError(400, 'Invalid status.');
    if (!isObject(rule.headers)) throw new HttpError(400, '`headers` is an object.');
    if (rule.action === 'raw' && rule.raw === null) throw new HttpError(400, 'A raw rule needs `raw` or `raw_base64`.');
    if (typeof rule.real !== 'boolean') throw new HttpError(400, '`real` is true or false.');
    if (rule.real && rule.action !== 'cut' && rule.action !== 'stall') throw new HttpError(400, '`real` goes with `cut` or `stall` only.');
    this.rules.push(rule);
    return publicRule(rule);
  }

  list() {
    return this.rules.map(publicRule);
  }

  remove(id) {
    const before = this.rules.length;
    this.rules = this.rules.filter((r) => r.id !== id);
    return before !== this.rules.length;
  }

  clear() {
    this.rules = [];
  }

  /** The first rule that matches, without counting the call against it. */
  peek(method, pathname) {
    return this.rules.find((r) => (r.method === null || r.method === method)
      && (r.path === null || r.path === pathname)
      && (r.prefix === null || pathname.startsWith(r.prefix))) ?? null;
  }

  /** Takes the first rule that matches, counting the call against it. */
  take(method, pathname) {
    const rule = this.peek(method, pathname);
    if (!rule) return null;
    rule.used += 1;
    if (rule.times !== null && rule.used >= rule.times) this.rules = this.rules.filter((r) => r !== rule);
    return rule;
  }

  /**
   * Carries out a rule. Answers true when the rule dealt with the request
   * itself, false when the normal handler should go on. `handle(res)` runs
   * the normal handler on the answer it is given. On HTTP/2 a cut connection
   * is a reset of the call's stream (breakOff); raw bytes never reach here
   * on HTTP/2 (the server asks for HTTP/1.1 first).
   */
  async apply(rule, req, res, handle) {
    if (rule.delay_ms > 0) await sleep(rule.delay_ms);
    if (res.destroyed || req.socket.destroyed) return true;
    switch (rule.action) {
      case 'pass':
        return false;
      case 'respond':
        respond(rule, res);
        return true;
      case 'lose':
        // The call takes effect; only its answer never reaches the caller.
        await handle(new DiscardedAnswer());
        respond(rule, res);
        return true;
      case 'hold':
        this.#hold(res);
        return true;
      case 'reset':
        breakOff(res);
        return true;
      case 'raw':
        req.socket.end(rule.raw);
        return true;
      case 'cut':
      case 'stall': {
        // A real one takes effect as usual and sends the handler's own head,
        // cookies included; its body breaks off all the same.
        let { status, body } = rule;
        let headers = headersFor(rule);
        if (rule.real) {
          const own = new CapturedAnswer();
          await handle(own);
          if (res.destroyed || req.socket.destroyed) return true;
          status = own.status;
          headers = Object.fromEntries(Object.entries(own.headers).filter(([name]) => name.toLowerCase() !== 'content-length'));
          body = own.body();
        }
        // The head promises the whole body; only its first half is sent.
        res.writeHead(status, { ...headers, 'Content-Length': String(Math.max(body.length, 2)) });
        res.write(body.subarray(0, Math.floor(body.length / 2)));
        if (rule.action === 'cut') setImmediate(() => breakOff(res));
        else this.#hold(res);
        return true;
      }
      default:
        return false;
    }
  }

  #hold(res) {
    this.held.add(res);
    res.on('close', () => this.held.delete(res));
    res.on('error', () => this.held.delete(res));
  }

  /** Ends every held answer by cutting its connection (its stream, on HTTP/2). */
  release() {
    const count = this.held.size;
    for (const res of this.held) breakOff(res);
    this.held.clear();
    return count;
  }
}

function respond(rule, res) {
  res.writeHead(rule.status, headersFor(rule));
  res.end(hasBody(rule.status) ? rule.body : undefined);
}

/** Takes a handler's answer and throws it away. */
class DiscardedAnswer {
  constructor() {
    this.headersSent = false;
    this.destroyed = false;
    this.statusCode = 200;
  }

  writeHead(status) {
    this.statusCode = status;
    this.headersSent = true;
    return this;
  }

  setHeader() {}
  write() { return true; }
  end() { this.headersSent = true; }
  on() { return this; }
  once() { return this; }
}

/** Takes a handler's answer whole, to be sent on only in part. */
class CapturedAnswer {
  constructor() {
    this.headersSent = false;
    this.destroyed = false;
    this.status = 200;
    this.headers = {};
    this.chunks = [];
  }

  get statusCode() { return this.status; }

  setHeader(name, value) { this.headers[name] = value; }

  writeHead(status, headers = {}) {
    this.status = status;
    Object.assign(this.headers, headers);
    this.headersSent = true;
    return this;
  }

  write(chunk) {
    if (chunk !== undefined && chunk !== null) this.chunks.push(Buffer.from(chunk));
    return true;
  }

  end(chunk) {
    this.write(chunk);
    this.headersSent = true;
  }

  on() { return this; }
  once() { return this; }

  body() { return Buffer.concat(this.chunks); }
}

function optionalText(value, name) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new HttpError(400, `\`${name}\` is text.`);
  return value;
}

function responseBody(wanted) {
  if (wanted.body_base64 !== undefined) return Buffer.from(String(wanted.body_base64), 'base64');
  if (wanted.body !== undefined) return Buffer.from(String(wanted.body), 'utf8');
  if (wanted.json !== undefined) return Buffer.from(JSON.stringify(wanted.json), 'utf8');
  const status = wanted.status ?? 200;
  return Buffer.from(JSON.stringify(status >= 400 ? { error: `Injected failure (status ${status}).` } : {}), 'utf8');
}

function headersFor(rule) {
  const custom = Object.fromEntries(Object.entries(rule.headers).map(([k, v]) => [k.toLowerCase(), v]));
  return {
    ...(custom['content-type'] === undefined ? { 'Content-Type': 'application/json; charset=utf-8' } : {}),
    ...(hasBody(rule.status) ? { 'Content-Length': String(rule.body.length) } : {}),
    ...rule.headers,
  };
}

function publicRule(rule) {
  const { raw, body, ...rest } = rule;
  return { ...rest, body_length: body.length, raw_length: raw ? raw.length : 0 };
}
