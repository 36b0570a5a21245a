// SPDX-License-Identifier: MIT
// The control API that tests use to script the server. It lives under
// /__control/, outside every path the program is allowed to reach, and
// answers only calls that carry the secret token given at start.

import { timingSafeEqual } from 'node:crypto';
import { HttpError, isObject, parseJsonBody, queryParams, sendError, sendJson, splitTarget } from './http-util.mjs';
import { isChallenge } from './auth.mjs';
import { packetBlock, EXPIRED_BLOCK } from './stream.mjs';
import { invitationView } from './store.mjs';

export const CONTROL_PREFIX = '/__control/';
export const CONTROL_HEADER = 'x-control-token';

export class Control {
  constructor({ token, api, rules, recorder, transport }) {
    this.token = Buffer.from(token);
    this.transport = transport;
    this.api = api;
    this.rules = rules;
    this.recorder = recorder;
  }

  #authorised(req) {
    const given = Buffer.from(String(req.headers[CONTROL_HEADER] ?? ''));
    return given.length === this.token.length && timingSafeEqual(given, this.token);
  }

  async handle(req, res, body) {
    if (!this.#authorised(req)) return sendError(res, 403, 'Control token missing or wrong.');
    const { pathname, search } = splitTarget(req.url);
    const route = `${req.method} ${pathname.slice(CONTROL_PREFIX.length - 1)}`;
    try {
      const input = parseJsonBody(body) ?? {};
      if (!isObject(input)) throw new HttpError(400, 'Control calls take a JSON object.');
      const answer = await this.#route(route, input, queryParams(search), req, res);
      if (answer === undefined) return sendError(res, 404, `No control call ${route}.`);
      return sendJson(res, 200, answer);
    } catch (error) {
      if (error instanceof HttpError) return sendError(res, error.status, error.message);
      return sendError(res, 500, String(error?.message ?? error));
    }
  }

  #route(route, input, query, req, res) {
    const { api, rules, recorder } = this;
    const { store, auth, hub } = api;
    let m;
    switch (route) {
      case 'GET /health':
        return { ok: true, cursor: store.cursor };
      case 'POST /reset':
        return this.reset();
      case 'GET /requests': {
        const requests = recorder.find(requestFilter(query));
        return { count: requests.length, requests };
      }
      case 'DELETE /requests':
        recorder.clear();
        return { ok: true };
      case 'GET /rules':
        return { rules: rules.list() };
      case 'POST /rules':
        return { rule: rules.add(input) };
      case 'DELETE /rules':
        rules.clear();
        return { ok: true };
      case 'POST /release':
        return { released: rules.release() };
      case 'GET /streams':
        return { streams: hub.list() };
      case 'POST /streams/write':
        if (input.chunks !== undefined) return hub.writeChunks(streamChunks(input), streamFilter(input), chunkPacing(input)).then((delivered) => ({ delivered }));
        return { delivered: hub.write(streamText(input), streamFilter(input)) };
      case 'POST /streams/pulse':
        return hub.pulse(streamFilter(input), pulsePacing(input));
      case 'POST /streams/drop':
        if (input.mode !== undefined && input.mode !== 'end' && input.mode !== 'destroy') throw new HttpError(400, '`mode` is "end" or "destroy".');
        return { dropped: hub.drop(streamFilter(input), input.mode ?? 'end') };
      case 'POST /events':
        return { event: pushEvent(store, input) };
      case 'POST /messages':
        return { message: postAs(store, input) };
      case 'POST /invitations': {
        const batch = store.addInvitation(knownPerson(store, input.email), input.deliveries, {
          demo: input.demo === true,
          note: typeof input.note === 'string' ? input.note : '',
          origin: api.origin(),
        });
        return { invitation: invitationView(batch) };
      }
      case 'POST /deliveries':
        store.scriptDeliveries(input.email, input.outcome, input.times ?? 1);
        return { ok: true };
      case 'GET /sessions':
        return { sessions: [...auth.sessions.values()] };
      case 'POST /sessions': {
        const email = knownPerson(store, input.email);
        const session = auth.createSession(email, 'control');
        return { session: session.id, cookie: `qv_session=${session.id}`, email };
      }
      case 'POST /sessions/expire': {
        if (typeof input.session === 'string') return { expired: Number(auth.endSession(input.session, 'expired')) };
        return { expired: auth.endSessionsOf(typeof input.email === 'string' ? input.email : undefined, 'expired') };
      }
      case 'GET /devices':
        return { devices: [...auth.devices.values()] };
      case 'POST /devices':
        return { device: auth.issueDevice(knownPerson(store, input.email)) };
      case 'GET /codes':
        return { codes: [...auth.codes.entries()].map(([code, c]) => ({ code, ...c })) };
      case 'POST /codes': {
        // What the browser's approval would get, for tests that play the browser without one.
        if (!isChallenge(input.challenge)) throw new HttpError(400, 'Give a challenge of 43 base64url characters.');
        return { code: auth.issueCode(knownPerson(store, input.email), input.challenge) };
      }
      case 'POST /codes/expire': {
        // Ages pending codes past their lifetime (all, or the one named).
        let expired = 0;
        for (const [code, entry] of auth.codes) {
          if (input.code !== undefined && input.code !== code) continue;
          entry.expires = Date.now() - 1;
          expired += 1;
        }
        return { expired };
      }
      case 'POST /certificate':
        if (typeof input.cert !== 'string' || typeof input.key !== 'string') throw new HttpError(400, 'Give `cert` and `key` as PEM texts.');
        this.transport.presentCertificate({ cert: input.cert, key: input.key }, req, res);
        return { ok: true };
      case 'GET /tls':
        return this.transport.tls.view();
      case 'GET /protocols':
        return this.transport.protocols();
      case 'POST /protocols':
        if (typeof input.http2 !== 'boolean') throw new HttpError(400, '`http2` is a boolean.');
        this.transport.offerProtocols({ http2: input.http2 }, req, res);
        return this.transport.protocols();
      case 'GET /settings':
        return { settings: { ...api.settings } };
      case 'POST /settings':
        for (const key of ['local', 'rotate_tokens', 'opening_packet']) {
          if (input[key] === undefined) continue;
          if (typeof input[key] !== 'boolean') throw new HttpError(400, `\`${key}\` is a boolean.`);
          api.settings[key] = input[key];
        }
        return { settings: { ...api.settings } };
      default:
        if ((m = /^DELETE \/rules\/(\d+)$/.exec(route))) return { removed: rules.remove(Number(m[1])) };
        return undefined;
    }
  }

  /** Back to a fresh start: seeded data, no sessions, tokens, rules, records or streams. */
  reset() {
    const { api, rules, recorder } = this;
    this.transport?.restoreTransport();
    rules.clear();
    rules.release();
    api.hub.drop({}, 'destroy');
    api.auth.reset();
    api.store.reset();
    Object.assign(api.settings, api.defaultSettings());
    recorder.clear();
    return { ok: true };
  }
}

function requestFilter(query) {
  const filter = {};
  for (const key of ['method', 'path', 'prefix']) if (query.has(key)) filter[key] = query.get(key);
  if (query.has('since')) filter.since = Number(query.get('since'));
  return filter;
}

function streamFilter(input) {
  const filter = {};
  if (typeof input.email === 'string') filter.email = input.email;
  if (typeof input.session === 'string') filter.session = input.session;
  return filter;
}

function streamText(input) {
  if (input.raw_base64 !== undefined) return Buffer.from(String(input.raw_base64), 'base64');
  if (input.raw !== undefined) return String(input.raw);
  if (input.expired === true) return EXPIRED_BLOCK;
  if (input.packet !== undefined) return packetBlock(input.packet);
  throw new HttpError(400, 'Give `packet`, `raw`, `raw_base64` or `expired`.');
}

function streamChunks(input) {
  if (!Array.isArray(input.chunks) || input.chunks.length === 0) throw new HttpError(400, '`chunks` lists texts or {"base64"} pieces.');
  return input.chunks.map((piece) => {
    if (typeof piece === 'string') return piece;
    if (isObject(piece) && typeof piece.base64 === 'string') return Buffer.from(piece.base64, 'base64');
    if (isObject(piece) && isObject(piece.packet)) return packetBlock(piece.packet);
    throw new HttpError(400, 'Each chunk is a text, {"base64"} or {"packet"}.');
  });
}

function chunkPacing(input) {
  const intervalMs = input.interval_ms ?? 0;
  if (!Number.isInteger(intervalMs) || intervalMs < 0 || intervalMs > 60000) throw new HttpError(400, '`interval_ms` is 0 to 60000.');
  const then = input.then ?? null;
  if (then !== null && then !== 'end' && then !== 'destroy') throw new HttpError(400, '`then` is "end" or "destroy".');
  return { intervalMs, then };
}

function pulsePacing(input) {
  const { count, rate } = input;
  if (!Number.isSafeInteger(count) || count < 1 || count > 1_000_000) throw new HttpError(400, '`count` is a whole number from 1 to 1000000.');
  if (typeof rate !== 'number' || !(rate > 0) || rate > 100_000) throw new HttpError(400, '`rate` is packets a second, above 0 and at most 100000.');
  return { count, rate };
}

function knownPerson(store, email) {
  if (typeof email !== 'string' || !store.person(email)) throw new HttpError(400, 'Give the e-mail of a known person.');
  return email;
}

function pushEvent(store, input) {
  const { to, ...fields } = input;
  if (typeof fields.type !== 'string') throw new HttpError(400, 'An event needs a `type`.');
  if (to !== undefined && !(Array.isArray(to) && to.every((e) => typeof e === 'string'))) throw new HttpError(400, '`to` lists e-mails.');
  delete fields.id;
  return store.emit(fields, to ?? null);
}

function postAs(store, input) {
  const author = knownPerson(store, input.author);
  const { message } = store.postMessage(author, String(input.conversation ?? ''), input.body, input.client_id);
  return store.messageView(message, author);
}
