// SPDX-License-Identifier: MIT
// Puts the fake chat server together: TLS listener, control API, scripted
// rules, the request record, the chat API and the front-end folder.

import http2 from 'node:http2';
import https from 'node:https';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { ChatApi } from './api.mjs';
import { Assets } from './assets.mjs';
import { Control, CONTROL_PREFIX } from './control.mjs';
import { HttpError, breakOff, isHttp2, readBody, sendError, shapeHttp2Answer, splitTarget } from './http-util.mjs';
import { Recorder } from './recorder.mjs';
import { Rules } from './rules.mjs';

const LOOPBACK = /^(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|::1|localhost)$/;

export function isLoopbackHost(host) {
  return LOOPBACK.test(host);
}

export class ChatServer {
  /**
   * options: cert and key (PEM text), host (loopback only), port (0 picks
   * one), assets (folder), controlToken, local (demo sign-in mode), log,
   * bulk ({conversations, messages}: seeded data of that size), http2
   * (false: offer HTTP/1.1 alone, as a server without HTTP/2 does).
   */
  constructor({ cert, key, host = '127.0.0.1', port = 0, assets, controlToken, local = true, log = false, bulk = null, http2: offerHttp2 = true }) {
    if (!isLoopbackHost(host)) throw new Error(`refusing to listen on ${host}: loopback addresses only`);
    this.host = host;
    this.port = port;
    this.log = log;
    this.rules = new Rules();
    this.recorder = new Recorder();
    this.api = new ChatApi({ local, bulk, origins: () => this.origins(), origin: () => this.origin() });
    this.assets = new Assets(assets);
    this.startCertificate = { cert, key };
    this.startHttp2 = offerHttp2;
    this.offerHttp2 = offerHttp2;
    this.tls = new TlsLedger();
    this.control = new Control({ token: controlToken, api: this.api, rules: this.rules, recorder: this.recorder, transport: this });
    const handle = (req, res) => {
      shapeHttp2Answer(res);
      this.#handle(req, res).catch((error) => {
        console.error('[server] request failed:', error);
        if (!res.headersSent) sendError(res, 500, 'Something went wrong on the server.');
        else breakOff(res);
      });
    };
    const tlsOptions = { cert, key, minVersion: 'TLSv1.2' };
    // One port, two ways to take a connection: HTTP/2 offered through ALPN
    // with HTTP/1.1 for clients that do not speak it, or HTTP/1.1 alone.
    // Each new connection goes to the one chosen at the time.
    this.servers = {
      // Many calls in flight on one connection: the session's memory
      // (headers and bodies waiting to be sent) must not refuse a burst.
      both: http2.createSecureServer({ ...tlsOptions, allowHTTP1: true, maxSessionMemory: 1000 }, handle),
      http1: https.createServer(tlsOptions, handle),
    };
    // Both take the same tickets, so a session resumes whichever took it.
    const tickets = randomBytes(48);
    for (const server of Object.values(this.servers)) {
      server.setTicketKeys(tickets);
      // Event streams and held answers stay open as long as the test wants.
      server.requestTimeout = 0;
      server.headersTimeout = 60_000;
      server.keepAliveTimeout = 5_000;
      server.on('tlsClientError', () => this.tls.refused());
      server.on('secureConnection', (socket) => this.tls.opened(socket));
    }
    this.connections = new Set();
    this.listener = net.createServer((socket) => {
      this.connections.add(socket);
      socket.once('close', () => this.connections.delete(socket));
      (this.offerHttp2 ? this.servers.both : this.servers.http1).emit('connection', socket);
    });
  }

  /**
   * From now on offers HTTP/2 (with HTTP/1.1 beside it) or HTTP/1.1 alone,
   * and once the control call that asked for it is answered cuts every
   * other connection open at the time, so that every client's next call
   * meets the new choice.
   */
  offerProtocols({ http2: offer }, req, res) {
    this.offerHttp2 = offer;
    this.#cutOpenConnections(req, res);
  }

  protocols() {
    return { http2: this.offerHttp2 };
  }

  /**
   * Presents another certificate from now on, as if the address now led to
   * another server: new session ticket keys (no earlier session resumes) and,
   * once the control call that asked for it is answered, every connection
   * open at the time cut, streams included. The TLS record starts afresh.
   */
  presentCertificate({ cert, key }, req, res) {
    this.#useCertificate(cert, key);
    this.presentedOther = true;
    this.#cutOpenConnections(req, res);
  }

  /**
   * Cuts the connections open now, once `res` is answered, all but the one
   * that carried the control call: on HTTP/2 the control client's next call
   * may already be on its way on it, and would be cut in the middle.
   */
  #cutOpenConnections(req, res) {
    const own = connectionKey(req.socket);
    const open = [...this.connections].filter((socket) => connectionKey(socket) !== own);
    res.once('finish', () => setImmediate(() => { for (const socket of open) socket.destroy(); }));
  }

  /** Back to the certificate and protocols the server started with (part of a reset); cuts nothing. */
  restoreTransport() {
    if (this.presentedOther) this.#useCertificate(this.startCertificate.cert, this.startCertificate.key);
    this.presentedOther = false;
    this.offerHttp2 = this.startHttp2;
    this.tls = new TlsLedger();
  }

  #useCertificate(cert, key) {
    // Both take the same tickets, so a session resumes whichever took it.
    const tickets = randomBytes(48);
    for (const server of Object.values(this.servers)) {
      server.setSecureContext({ cert, key, minVersion: 'TLSv1.2' });
      server.setTicketKeys(tickets);
    }
    this.tls = new TlsLedger();
  }

  origin() {
    return `https://${this.host.includes(':') ? `[${this.host}]` : this.host}:${this.port}`;
  }

  /** The origins a page of this server can have: the same port under each loopback name. */
  origins() {
    return new Set([`https://127.0.0.1:${this.port}`, `https://localhost:${this.port}`, `https://[::1]:${this.port}`, this.origin()]);
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.listener.once('error', reject);
      this.listener.listen(this.port, this.host, () => {
        this.listener.off('error', reject);
        this.port = this.listener.address().port;
        resolve(this.port);
      });
    });
  }

  close() {
    this.rules.release();
    this.api.hub.drop({}, 'destroy');
    for (const socket of this.connections) socket.destroy();
    return new Promise((resolve) => this.listener.close(() => resolve()));
  }

  async #handle(req, res) {
    const { pathname } = splitTarget(req.url);
    let body;
    try {
      body = await readBody(req);
    } catch (error) {
      // HTTP/2 has no Connection header: the stream ends with the answer.
      if (error instanceof HttpError) return sendError(res, error.status, error.message, isHttp2(req) ? {} : { Connection: 'close' });
      throw error;
    }
    const isControl = pathname.startsWith(CONTROL_PREFIX);
    this.tls.carried(req.socket, isControl);
    if (isControl) return this.control.handle(req, res, body);

    // Raw bytes can only go on an HTTP/1.1 connection. The call is turned
    // away with HTTP/2's HTTP_1_1_REQUIRED, uncounted and unrecorded, and
    // the client sends it again on an HTTP/1.1 connection, where the rule
    // applies.
    if (isHttp2(req) && this.rules.peek(req.method, pathname)?.action === 'raw') {
      req.stream.close(http2.constants.NGHTTP2_HTTP_1_1_REQUIRED);
      return undefined;
    }
    const entry = this.recorder.record(req, body);
    res.on('finish', () => { entry.status = res.statusCode; entry.outcome = 'answered'; });
    res.on('close', () => { if (entry.outcome === 'pending') entry.outcome = res.headersSent ? 'cut' : 'closed'; if (res.headersSent) entry.status = res.statusCode; });
    if (this.log) process.stderr.write(`[server] ${req.method} ${req.url}\n`);

    const rule = this.rules.take(req.method, pathname);
    if (rule) {
      entry.rule = rule.id;
      if (await this.rules.apply(rule, req, res, (answer) => this.#answer(pathname, req, answer, body))) return undefined;
    }
    return this.#answer(pathname, req, res, body);
  }

  #answer(pathname, req, res, body) {
    if (ChatApi.owns(pathname)) return this.api.handle(req, res, body);
    return this.assets.serve(req, res);
  }
}

/**
 * What happened below HTTP since the certificate last changed: how many TLS
 * handshakes a client broke off (it refused the certificate), and how many
 * completed on connections that never carried a control call: a client of
 * the program's kind accepted the certificate and could have sent a request.
 * Connections are known by their client's address and port, which an
 * HTTP/2 call's socket gives as an HTTP/1.1 call's does.
 */
class TlsLedger {
  constructor() {
    this.failures = 0;
    this.handshakes = 0;
    this.controlSockets = 0;
    // Open connections since the ledger began: whether one carried a control call.
    this.open = new Map();
  }

  refused() { this.failures += 1; }

  opened(socket) {
    this.handshakes += 1;
    const key = connectionKey(socket);
    this.open.set(key, false);
    socket.once('close', () => this.open.delete(key));
  }

  carried(socket, isControl) {
    const key = connectionKey(socket);
    if (!isControl || this.open.get(key) !== false) return;
    this.open.set(key, true);
    this.controlSockets += 1;
  }

  view() {
    return { failures: this.failures, accepted: this.handshakes - this.controlSockets };
  }
}

function connectionKey(socket) {
  return `${socket.remoteAddress} ${socket.remotePort}`;
}
