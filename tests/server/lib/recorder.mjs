// SPDX-License-Identifier: MIT
// Keeps every request the program made (control calls excluded) with its
// headers and body, so tests can check exactly what went over the wire.

import { splitTarget } from './http-util.mjs';

export const RECORD_LIMIT = 5000;

export class Recorder {
  constructor() {
    this.clear();
  }

  clear() {
    this.entries = [];
    this.nextSeq = 1;
  }

  record(req, body) {
    const { pathname, search } = splitTarget(req.url);
    const entry = {
      seq: this.nextSeq++,
      time: new Date().toISOString(),
      method: req.method,
      target: req.url,
      path: pathname,
      query: search,
      http: req.httpVersion,
      headers: { ...req.headers },
      raw_headers: pairs(req.rawHeaders),
      body: body.toString('utf8'),
      body_base64: body.toString('base64'),
      body_length: body.length,
      status: null,
      rule: null,
      outcome: 'pending',
    };
    this.entries.push(entry);
    if (this.entries.length > RECORD_LIMIT) this.entries.splice(0, this.entries.length - RECORD_LIMIT);
    return entry;
  }

  /** Entries matching a filter of `method`, exact `path`, path `prefix` and `since` (sequence number). */
  find({ method, path, prefix, since } = {}) {
    return this.entries.filter((e) => (method === undefined || e.method === method)
      && (path === undefined || e.path === path)
      && (prefix === undefined || e.path.startsWith(prefix))
      && (since === undefined || e.seq > since));
  }
}

function pairs(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}
