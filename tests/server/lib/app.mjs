// SPDX-License-Identifier: MIT
// Puts the fake chat server together: TLS listener, control API, scripted
// rules, the request record, the chat API and the front-end folder.

import https from 'node:https';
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
    this.control = new Control({ token: controlToken, api: this.api, rules: this.rules, recorder: this.recorder });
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
    this.server.on('tlsClientError', () => {});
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
    if (pathname.startsWith(CONTROL_PREFIX)) return this.control.handle(req, res, body);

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
