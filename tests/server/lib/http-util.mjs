// SPDX-License-Identifier: MIT
// Small helpers shared by the fake chat server's handlers.

import { constants as http2 } from 'node:http2';

/** Largest request body the server reads; larger ones get 413 without being buffered. */
export const MAX_REQUEST_BODY = 256 * 1024;

export class HttpError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

/** Reads the whole body into one Buffer, refusing more than `limit` bytes. */
export function readBody(req, limit = MAX_REQUEST_BODY) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, 'Request too large.'));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks)); });
    req.on('error', (error) => { if (!failed) { failed = true; reject(error); } });
  });
}

export function isHttp2(req) {
  return req.httpVersionMajor === 2;
}

/**
 * Breaks an answer off where it stands, as a cut connection would. An
 * HTTP/1.1 answer loses its connection; an HTTP/2 connection carries other
 * calls too, so there only this call's stream is reset, with an error (a
 * reset without one reads as a clean end of the body).
 */
export function breakOff(res) {
  if (res.stream) {
    if (!res.stream.destroyed) res.stream.close(http2.NGHTTP2_INTERNAL_ERROR);
    return;
  }
  res.destroy();
}

// Answers without data of their own that one HTTP/2 connection carries
// before the server closes it gracefully; see shapeHttp2Answer.
export const BODILESS_ANSWERS_PER_CONNECTION = 900;

/**
 * Shapes an HTTP/2 answer around two habits of clients that Node's HTTP/2
 * layer punishes: it takes a burst of stream resets for a flood and ends the
 * connection with INTERNAL_ERROR after about a thousand, failing the calls
 * on it. libcurl 7.88 resets each stream that it has read a whole answer
 * from while the stream is still open, and each one whose answer had no data
 * of its own; Chromium resets the stream of a 304 that revalidated a cached
 * answer.
 * - Node's answers in the HTTP/1.1 style wait for trailers and end the
 *   stream in a frame of its own after the body. This server sends no
 *   trailers, so its answers end with their last data, as other servers'
 *   do.
 * - After BODILESS_ANSWERS_PER_CONNECTION answers without data (304, 204,
 *   HEAD), the connection is closed gracefully (GOAWAY without an error):
 *   its calls finish, and clients open a new one for the next calls.
 */
export function shapeHttp2Answer(res) {
  const { stream } = res;
  if (!stream) return;
  const respond = stream.respond;
  stream.respond = function respondWithoutTrailers(headers, options) {
    // Ended before its answer began: nothing follows the head.
    const bodiless = this.writableEnded || [204, 304].includes(Number(headers?.[':status']));
    const answered = respond.call(this, headers, { ...options, waitForTrailers: false });
    const { session } = this;
    if (bodiless && session) {
      session.bodilessAnswers = (session.bodilessAnswers ?? 0) + 1;
      if (session.bodilessAnswers === BODILESS_ANSWERS_PER_CONNECTION) session.close();
    }
    return answered;
  };
}

/** Splits a request target into its path and query without resolving anything. */
export function splitTarget(target) {
  const hash = target.indexOf('#');
  const bare = hash >= 0 ? target.slice(0, hash) : target;
  const mark = bare.indexOf('?');
  if (mark < 0) return { pathname: bare, search: '' };
  return { pathname: bare.slice(0, mark), search: bare.slice(mark + 1) };
}

export function queryParams(search) {
  return new URLSearchParams(search);
}

const NO_BODY_STATUS = new Set([204, 205, 304]);

export function hasBody(status) {
  return !(status < 200 || NO_BODY_STATUS.has(status));
}

export function sendJson(res, status, value, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const text = hasBody(status) ? JSON.stringify(value) : '';
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    ...(hasBody(status) ? { 'Content-Length': Buffer.byteLength(text) } : {}),
    ...headers,
  });
  res.end(text);
}

export function sendError(res, status, text, headers = {}) {
  sendJson(res, status, { error: text }, headers);
}

/** Parses a Cookie header into a Map; later duplicates do not replace earlier ones. */
export function parseCookies(header) {
  const cookies = new Map();
  if (!header) return cookies;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    const name = part.slice(0, eq).trim();
    const value = part.slice(eq + 1).trim();
    if (!cookies.has(name)) cookies.set(name, value);
  }
  return cookies;
}

/** Parses a JSON request body; an empty body reads as undefined. */
export function parseJsonBody(buffer) {
  if (buffer.length === 0) return undefined;
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    throw new HttpError(400, 'The request body is not valid JSON.');
  }
}

export function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
