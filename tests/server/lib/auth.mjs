// SPDX-License-Identifier: MIT
// Sign-in state: cookie sessions, desktop device tokens and the one-time
// codes of the desktop sign-in hand-off.

import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { parseCookies } from './http-util.mjs';

export const SESSION_COOKIE = 'qv_session';
/**
 * How long an unused authorisation code stays redeemable: the desktop
 * exchanges it the moment the browser brings it back.
 */
export const CODE_LIFETIME_MS = 60_000;

const HEX64 = /^[0-9a-fA-F]{64}$/;
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;
// RFC 7636: 43 to 128 characters of the unreserved set.
const VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;

export function isDeviceToken(text) {
  return typeof text === 'string' && HEX64.test(text);
}

export function isChallenge(text) {
  return typeof text === 'string' && CHALLENGE.test(text);
}

export function isVerifier(text) {
  return typeof text === 'string' && VERIFIER.test(text);
}

export function s256(verifier) {
  return createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

function randomHex() {
  return randomBytes(32).toString('hex');
}

function sameText(a, b) {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export class Auth {
  constructor() {
    this.onSessionEnded = () => {};
    this.reset();
  }

  reset() {
    for (const session of this.sessions?.values() ?? []) this.onSessionEnded(session, 'reset');
    this.sessions = new Map();
    this.devices = new Map();
    this.codes = new Map();
  }

  // ---- sessions -----------------------------------------------------------

  createSession(email, via) {
    const session = { id: randomHex(), email, via, created: new Date().toISOString() };
    this.sessions.set(session.id, session);
    return session;
  }

  sessionFromRequest(req) {
    const id = parseCookies(req.headers.cookie).get(SESSION_COOKIE);
    return (id && this.sessions.get(id)) || null;
  }

  /** Ends the session; its open event streams are told it expired. */
  endSession(id, why = 'ended') {
    const session = this.sessions.get(id);
    if (!session) return false;
    this.sessions.delete(id);
    this.onSessionEnded(session, why);
    return true;
  }

  endSessionsOf(email, why = 'ended') {
    let count = 0;
    for (const session of [...this.sessions.values()]) {
      if (email === undefined || session.email === email) count += Number(this.endSession(session.id, why));
    }
    return count;
  }

  static sessionCookie(session) {
    // HttpOnly keeps page script away from it; Secure and SameSite keep it
    // off plain-text and cross-site requests. Lax lets the sign-in redirect
    // back to the page carry it.
    return `${SESSION_COOKIE}=${session.id}; Path=/; HttpOnly; Secure; SameSite=Lax`;
  }

  static clearedCookie() {
    return `${SESSION_COOKIE}=; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=0`;
  }

  // ---- device tokens ------------------------------------------------------

  issueDevice(email) {
    const token = randomHex();
    this.devices.set(token, { token, email, created: new Date().toISOString() });
    return token;
  }

  device(token) {
    // Exact match: the token is an opaque secret, so a client that alters it is wrong.
    return isDeviceToken(token) ? this.devices.get(token) ?? null : null;
  }

  revokeDevice(token) {
    return isDeviceToken(token) && this.devices.delete(token);
  }

  // ---- desktop sign-in codes ---------------------------------------------

  /** A one-time code bound to the signed-in account and the desktop's challenge. */
  issueCode(email, challenge) {
    const code = randomHex();
    this.codes.set(code, { email, challenge, expires: Date.now() + CODE_LIFETIME_MS });
    return code;
  }

  /**
   * Redeems a code with its verifier. Any attempt uses the code up, so a
   * wrong guess cannot be followed by another.
   */
  redeemCode(code, verifier) {
    if (typeof code !== 'string' || !HEX64.test(code)) return null;
    const entry = this.codes.get(code);
    if (!entry) return null;
    this.codes.delete(code);
    if (entry.expires <= Date.now()) return null;
    if (!isVerifier(verifier) || !sameText(s256(verifier), entry.challenge)) return null;
    return entry.email;
  }
}
