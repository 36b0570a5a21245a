// SPDX-License-Identifier: MIT
// Serves the web front end folder to browsers, the way the real server does:
// exact files first, then the page for every path not found.

import { promises as fs } from 'node:fs';
import path from 'node:path';
import { splitTarget } from './http-util.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.ico': 'image/x-icon',
};

export class Assets {
  constructor(root) {
    this.root = path.resolve(root);
  }

  /** Candidate files for a request path, in the order they are tried. */
  static candidates(pathname) {
    let decoded;
    try {
      decoded = decodeURIComponent(pathname);
    } catch {
      return ['/index.html'];
    }
    const segments = decoded.split(/[\\/]/).filter((s) => s !== '' && s !== '.');
    // A climbing segment can never name a file of the folder.
    if (segments.includes('..') || segments.some((s) => s.includes('\0'))) return ['/index.html'];
    if (segments.length === 0) return ['/index.html'];
    const key = `/${segments.join('/')}`;
    return [key, `${key}.html`, `${key}/index.html`, '/index.html'];
  }

  async #file(key) {
    const full = path.resolve(this.root, `.${key}`);
    if (full !== this.root && !full.startsWith(this.root + path.sep)) return null;
    try {
      const real = await fs.realpath(full);
      const realRoot = await fs.realpath(this.root);
      if (!real.startsWith(realRoot + path.sep)) return null;
      const stat = await fs.stat(real);
      return stat.isFile() ? real : null;
    } catch {
      return null;
    }
  }

  async serve(req, res) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('Method not allowed.\n');
      return;
    }
    const { pathname } = splitTarget(req.url);
    for (const key of Assets.candidates(pathname)) {
      const file = await this.#file(key);
      if (!file) continue;
      const data = await fs.readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] ?? 'text/plain; charset=utf-8',
        'Content-Length': data.length,
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
      });
      res.end(req.method === 'HEAD' ? undefined : data);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('The web front end is not in place.\n');
  }
}
