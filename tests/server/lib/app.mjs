// SPDX-License-Identifier: MIT
// Puts the fake chat server together: TLS listener, control API, scripted
// rules, the request record, the chat API and the front-end folder.

import https from 'node:https';
import { randomBytes } from 'node:crypto';
import { ChatApi } from './api.mjs';
import { Assets } from './assets.mjs';
import { Control, CONTROL_PREFIX } from './control.mjs';
import { HttpError, readBody, sendError, splitTarget } from './http-util.mjs';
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
   * bulk ({conversations, messages}: seeded data of that size).
   */
  constructor({ cert, key, host = '127.0.0.1', port = 0, assets, controlToken, local = true, log = false, bulk = null }) {
    if (!isLoopbackHost(host)) throw new Error(`refusing to listen on ${host}: loopback addresses only`);
    this.host = host;
    this.port = port;
    this.log = log;
    this.rules = new Rules();
    this.recorder = new Recorder();
    this.api = new ChatApi({ local, bulk, origins: () => this.origins(), origin: () => this.origin() });
    this.assets = new Assets(assets);
    this.startCertificate = { cert, key };
    this.tls = new TlsLedger();
    this.control = new Control({ token: controlToken, api: this.api, rules: this.rules, recorder: this.recorder, transport: this });
    this.server = https.createServer({ cert, key, minVersion: 'TLSv1.2' }, (req, res) => {
      this.#handle(req, res).catch((error) => {
        console.error('[server] request failed:', error);
        if (!res.headersSent) sendError(res, 500, 'Something went wrong on the server.');
        else res.destroy();
      });
    });
    // Event streams and held answers stay open as long as the test wants.
    this.server.requestTimeout = 0;
    this.server.headersTimeout = 60_000;
    this.server.keepAliveTimeout = 5_000;
    this.connections = new Set();
    this.server.on('connection', (socket) => {
      this.connections.add(socket);
      socket.once('close', () => this.connections.delete(socket));
    });
    this.server.on('tlsClientError', () => this.tls.refused());
    this.server.on('secureConnection', (socket) => this.tls.opened(socket));
  }

  /**
   * Presents another certificate from now on, as if the address now led to
   * another server: new session ticket keys (no earlier session resumes) and,
   * once the control call that asked for it is answered, every connection
   * open at the time cut, streams included. The TLS record starts afresh.
   */
  presentCertificate({ cert, key }, res) {
    this.#useCertificate(cert, key);
    this.presentedOther = true;
    const open = [...this.connections];
    res.once('finish', () => setImmediate(() => { for (const socket of open) socket.destroy(); }));
  }

  /** Back to the certificate the server started with (part of a reset). */
  restoreCertificate() {
    if (this.presentedOther) this.#useCertificate(this.startCertificate.cert, this.startCertificate.key);
    this.presentedOther = false;
    this.tls = new TlsLedger();
  }

  #useCertificate(cert, key) {
    this.server.setSecureContext({ cert, key, minVersion: 'TLSv1.2' });
    this.server.setTicketKeys(randomBytes(48));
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
      this.server.once('error', reject);
      this.server.listen(this.port, this.host, () => {
        this.server.off('error', reject);
        this.port = this.server.address().port;
        resolve(this.port);
      });
    });
  }

  close() {
    this.rules.release();
    this.api.hub.drop({}, 'destroy');
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  async #handle(req, res) {
    const { pathname } = splitTarget(req.url);
    let body;
    try {
      body = await readBody(req);
    } catch (error) {
      if (error instanceof HttpError) return sendError(res, error.status, error.message, { Connection: 'close' });
      throw error;
    }
    const isControl = pathname.startsWith(CONTROL_PREFIX);
    this.tls.carried(req.socket, isControl);
    if (isControl) return this.control.handle(req, res, body);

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
 */
class TlsLedger {
  constructor() {
    this.failures = 0;
    this.handshakes = 0;
    this.controlSockets = 0;
    this.sockets = new WeakSet();
    this.control = new WeakSet();
  }

  refused() { this.failures += 1; }

  opened(socket) {
    this.handshakes += 1;
    this.sockets.add(socket);
  }

  carried(socket, isControl) {
    if (!isControl || !this.sockets.has(socket) || this.control.has(socket)) return;
    this.control.add(socket);
    this.controlSockets += 1;
  }

  view() {
    return { failures: this.failures, accepted: this.handshakes - this.controlSockets };
  }
}
