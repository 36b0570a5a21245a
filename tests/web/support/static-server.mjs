// SPDX-License-Identifier: MIT
// Serves the front-end folder on loopback the way the shell serves its own
// origin: query and fragment ignored, "/" is the page, and every page carries
// the security policy with the hash sources of the script files.
import { createHash } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html',
  '.css': 'text/css',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
  '.woff2': 'application/font-woff',
};

export async function scriptHashes(root) {
  const names = (await readdir(root)).filter((name) => /\.m?js$/u.test(name));
  const sources = await Promise.all(
    names.map(async (name) => `'sha256-${createHash('sha256').update(await readFile(join(root, name))).digest('base64')}'`),
  );
  return sources.sort();
}

// The program allows the page no connection of its own; the chat server
// lets the browser version of the page connect to its own origin.
export async function pagePolicy(root, { connect = "'none'" } = {}) {
  return [
    "default-src 'self'",
    `script-src 'self' ${(await scriptHashes(root)).join(' ')}`,
    "style-src 'self'",
    "img-src 'self'",
    `connect-src ${connect}`,
    "base-uri 'none'",
    "form-action 'none'",
    "frame-src 'none'",
  ].join('; ');
}

// `answers` maps server paths to the JSON answers {status, json} that the
// page gets in place of the chat server's.
export async function serveAssets(root, { answers = {}, connect } = {}) {
  const policy = await pagePolicy(root, { connect });
  const server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    if (Object.hasOwn(answers, path)) {
      const { status, json } = answers[path];
      response.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(json));
      return;
    }
    if (path === '/') path = '/index.html';
    const file = normalize(join(root, path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
      if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}`, policy };
}
