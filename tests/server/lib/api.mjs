// SPDX-License-Identifier: MIT
// The chat server's HTTP API: the /api/ calls of the page and the desktop,
// the sign-in calls under /auth/ and the live event stream.

import { Auth, isChallenge, isDeviceToken } from './auth.mjs';
import { DEMO_ACCOUNTS, COMPANY_DOMAIN } from './seed.mjs';
import { Store, invitationView } from './store.mjs';
import { StreamHub } from './stream.mjs';
import { HttpError, isObject, parseJsonBody, queryParams, sendError, sendJson, splitTarget } from './http-util.mjs';
import { loginPage } from './login-page.mjs';

const SEGMENT = '([^/]+)';

/** [method, pattern, handler name, needs a session]; ids stand in the path as they are. */
const ROUTES = [
  ['GET', '/api/me', 'getMe', true],
  ['PATCH', '/api/me', 'patchMe', true],
  ['GET', '/api/events', 'getCursor', true],
  ['GET', '/api/events/stream', 'stream', true],
  ['GET', '/api/conversations', 'getConversations', true],
  ['GET', `/api/conversations/${SEGMENT}/messages`, 'getMessages', true],
  ['POST', `/api/conversations/${SEGMENT}/messages`, 'postMessage', true],
  ['PUT', `/api/conversations/${SEGMENT}/read`, 'putRead', true],
  ['PUT', `/api/messages/${SEGMENT}/reaction`, 'putReaction', true],
  ['PATCH', `/api/messages/${SEGMENT}`, 'patchMessage', true],
  ['DELETE', `/api/messages/${SEGMENT}`, 'deleteMessage', true],
  ['GET', '/api/people', 'getPeople', true],
  ['POST', '/api/dm', 'postDm', true],
  ['POST', '/api/logout', 'logout', true],
  ['GET', '/api/invitations', 'getInvitations', true],
  ['POST', '/api/invitations', 'postInvitation', true],
  ['POST', `/api/invitations/${SEGMENT}/deliveries/${SEGMENT}`, 'postDelivery', true],
  ['POST', '/api/desktop/authorize', 'authorize', true],
  ['GET', '/auth/mode', 'mode', false],
  ['POST', '/auth/demo', 'demo', false],
  ['GET', '/auth/login', 'loginForm', false],
  ['POST', '/auth/login', 'loginSubmit', false],
  ['POST', '/auth/desktop/exchange', 'exchange', false],
  ['POST', '/auth/desktop/refresh', 'refresh', false],
].map(([method, pattern, handler, session]) => ({ method, pattern: new RegExp(`^${pattern}$`), handler, session }));

export class ChatApi {
  /** `origins()` gives the set of this server's own origins, `origin()` the one it names itself by. */
  constructor({ local = true, origins, origin, bulk = null }) {
    this.store = new Store({ bulk });
    this.auth = new Auth();
    this.hub = new StreamHub(this.store);
    this.defaultSettings = () => ({ local, rotate_tokens: true, opening_packet: true });
    this.settings = this.defaultSettings();
    this.origins = origins;
    this.origin = origin;
    this.auth.onSessionEnded = (session) => this.hub.expire(session.id);
  }

  /** True for paths this API answers (everything else is the front end). */
  static owns(pathname) {
    return pathname.startsWith('/api/') || pathname === '/api' || pathname.startsWith('/auth/');
  }

  async handle(req, res, body) {
    const { pathname, search } = splitTarget(req.url);
    const matches = ROUTES.filter((r) => r.pattern.test(pathname));
    if (matches.length === 0) return sendError(res, 404, 'Not found.');
    const route = matches.find((r) => r.method === req.method);
    if (!route) {
      return sendError(res, 405, 'Method not allowed.', { Allow: [...new Set(matches.map((r) => r.method))].join(', ') });
    }
    try {
      // Cookie-carried calls that change something must come from the chat's own origin.
      if (req.method !== 'GET' && req.method !== 'HEAD' && !this.origins().has(req.headers.origin)) {
        throw new HttpError(403, 'Request refused: it did not come from Quorvale Chat.');
      }
      const session = this.auth.sessionFromRequest(req);
      if (route.session && !session) throw new HttpError(401, 'Sign in again.');
      const params = route.pattern.exec(pathname).slice(1).map(decodeSegment);
      const context = { req, res, session, params, query: queryParams(search), body };
      await this[route.handler](context);
    } catch (error) {
      if (error instanceof HttpError) return sendError(res, error.status, error.message);
      console.error('[server] handler failed:', error);
      return sendError(res, 500, 'Something went wrong on the server.');
    }
    return undefined;
  }

  json(context) {
    const value = parseJsonBody(context.body);
    if (value === undefined) return {};
    if (!isObject(value)) throw new HttpError(400, 'The request body must be a JSON object.');
    return value;
  }

  // ---- account ------------------------------------------------------------

  getMe({ res, session }) {
    sendJson(res, 200, this.store.account(session.email));
  }

  patchMe(context) {
    const { nickname } = this.json(context);
    sendJson(context.res, 200, this.store.setNickname(context.session.email, nickname));
  }

  getPeople({ res }) {
    sendJson(res, 200, this.store.listPeople());
  }

  // ---- events -------------------------------------------------------------

  getCursor({ res }) {
    sendJson(res, 200, { cursor: this.store.cursor });
  }

  stream({ req, res, session, query }) {
    const after = StreamHub.startCursor(query, req.headers['last-event-id']);
    if (after === null) throw new HttpError(400, 'Give the cursor to start after.');
    this.hub.open(req, res, session, after, { opening: this.settings.opening_packet });
  }

  // ---- conversations and messages ----------------------------------------

  getConversations({ res, session }) {
    sendJson(res, 200, this.store.listConversations(session.email));
  }

  getMessages({ req, res, session, params, query }) {
    const q = query.get('q') ?? '';
    const beforeText = query.get('before');
    let before = null;
    if (beforeText !== null) {
      if (!/^[1-9][0-9]{0,15}$/.test(beforeText)) throw new HttpError(400, 'Invalid message id.');
      before = Number(beforeText);
    }
    const list = this.store.listMessages(session.email, params[0], { q, before });
    const tag = Store.tag(list);
    if (matchesTag(req.headers['if-none-match'], tag)) {
      res.writeHead(304, { ETag: tag, 'Cache-Control': 'no-cache' });
      res.end();
      return;
    }
    sendJson(res, 200, list, { ETag: tag, 'Cache-Control': 'no-cache' });
  }

  postMessage(context) {
    const { body, client_id: clientId } = this.json(context);
    const { message, created } = this.store.postMessage(context.session.email, context.params[0], body, clientId);
    sendJson(context.res, created ? 201 : 200, this.store.messageView(message, context.session.email));
  }

  putRead(context) {
    const { id } = this.json(context);
    sendJson(context.res, 200, this.store.markRead(context.session.email, context.params[0], id));
  }

  putReaction(context) {
    const { emoji, active } = this.json(context);
    const message = this.store.react(context.session.email, messageId(context.params[0]), emoji, active);
    sendJson(context.res, 200, this.store.messageView(message, context.session.email));
  }

  patchMessage(context) {
    const { body } = this.json(context);
    const message = this.store.editMessage(context.session.email, messageId(context.params[0]), body);
    sendJson(context.res, 200, this.store.messageView(message, context.session.email));
  }

  deleteMessage(context) {
    this.json(context);
    const message = this.store.deleteMessage(context.session.email, messageId(context.params[0]));
    sendJson(context.res, 200, this.store.messageView(message, context.session.email));
  }

  postDm(context) {
    const { email } = this.json(context);
    const { conversation, created } = this.store.directConversation(context.session.email, email);
    sendJson(context.res, created ? 201 : 200, { id: conversation.id });
  }

  // ---- invitations --------------------------------------------------------

  getInvitations({ res, session }) {
    sendJson(res, 200, this.store.listInvitations(session.email));
  }

  postInvitation(context) {
    const { batch, created } = this.store.createInvitation(context.session.email, this.json(context), {
      demo: this.settings.local,
      origin: this.origin(),
    });
    sendJson(context.res, created ? 201 : 200, invitationView(batch));
  }

  postDelivery(context) {
    this.json(context);
    sendJson(context.res, 200, this.store.deliver(context.session.email, context.params[0], context.params[1]));
  }

  // ---- sign-in and sign-out ----------------------------------------------

  mode({ res }) {
    sendJson(res, 200, { local: this.settings.local });
  }

  #signIn(res, email, via, extra = {}) {
    const session = this.auth.createSession(email, via);
    sendJson(res, 200, { ...this.store.account(email), ...extra }, { 'Set-Cookie': Auth.sessionCookie(session) });
    return session;
  }

  demo(context) {
    if (!this.settings.local) throw new HttpError(404, 'Demo sign-in is off on this server.');
    const { person } = this.json(context);
    if (typeof person !== 'string' || !DEMO_ACCOUNTS.includes(person)) throw new HttpError(400, 'Choose one of the demo accounts.');
    this.#signIn(context.res, `${person}@${COMPANY_DOMAIN}`, 'demo');
  }

  /** The stand-in for the company's single sign-on: a page to pick a person. */
  loginForm({ res }) {
    const html = loginPage(this.store.listPeople());
    res.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
    });
    res.end(html);
  }

  loginSubmit({ res, body }) {
    const email = new URLSearchParams(body.toString('utf8')).get('email');
    if (!email || !this.store.person(email)) throw new HttpError(400, 'Choose a person to sign in as.');
    const session = this.auth.createSession(email, 'sso');
    res.writeHead(303, { Location: '/', 'Set-Cookie': Auth.sessionCookie(session), 'Cache-Control': 'no-store' });
    res.end();
  }

  logout(context) {
    const { device } = this.json(context);
    let revoked = false;
    if (device !== undefined) {
      // Only the signed-in account's own token can be revoked through its session.
      const entry = this.auth.device(device);
      if (entry && entry.email === context.session.email) revoked = this.auth.revokeDevice(device);
    }
    this.auth.endSession(context.session.id, 'logout');
    sendJson(context.res, 200, { ok: true, revoked }, { 'Set-Cookie': Auth.clearedCookie() });
  }

  authorize(context) {
    const { challenge } = this.json(context);
    if (!isChallenge(challenge)) throw new HttpError(400, 'This desktop sign-in link is not valid. Start again from the app.');
    sendJson(context.res, 200, { code: this.auth.issueCode(context.session.email, challenge) });
  }

  exchange(context) {
    const { code, verifier } = this.json(context);
    const email = this.auth.redeemCode(code, verifier);
    if (!email) throw new HttpError(400, 'Sign-in expired or was refused. Start again from the app.');
    const device = this.auth.issueDevice(email);
    this.#signIn(context.res, email, 'desktop', { device });
  }

  refresh(context) {
    const { token } = this.json(context);
    if (!isDeviceToken(token)) throw new HttpError(400, 'Give the device token.');
    const entry = this.auth.device(token);
    if (!entry) throw new HttpError(401, 'This device is signed out. Sign in again.');
    const extra = {};
    if (this.settings.rotate_tokens) {
      // Each refresh hands out a new token and retires the old one.
      this.auth.revokeDevice(token);
      extra.device = this.auth.issueDevice(entry.email);
    }
    this.#signIn(context.res, entry.email, 'refresh', extra);
  }
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, 'Invalid path.');
  }
}

function messageId(text) {
  if (!/^[1-9][0-9]{0,15}$/.test(text)) throw new HttpError(404, 'Message not found.');
  return Number(text);
}

/** If-None-Match holds one tag, a list of them, or "*"; weak tags compare by their opaque part. */
function matchesTag(header, tag) {
  if (typeof header !== 'string') return false;
  const bare = (t) => t.trim().replace(/^W\//, '');
  return header.split(',').some((t) => t.trim() === '*' || bare(t) === tag);
}
