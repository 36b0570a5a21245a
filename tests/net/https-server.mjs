// SPDX-License-Identifier: MIT
// HTTPS server on loopback for the HTTP client tests. Started by the test
// itself:   node https-server.mjs TLSDIR
// Prints one JSON line {"port":…,"roguePort":…,"http2Port":…,"mutePort":…}
// once all servers listen. `port` and the rogue one speak HTTP/1.1 alone,
// the rogue one with a certificate of an unrelated authority; `http2Port`
// offers HTTP/2 through ALPN and HTTP/1.1 beside it. `mutePort` speaks
// HTTP/2 alone, and a connection it takes after a call of /mute-next
// completes its TLS handshake and then neither reads nor sends a byte more:
// no SETTINGS, no answer.
import { createServer } from 'node:https';
import { constants as http2Constants, createSecureServer, createServer as createHttp2Server } from 'node:http2';
import { createServer as createTlsServer } from 'node:tls';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const read = (name) => readFileSync(join(dir, name));

const hits = new Map();
const waitingStreams = [];
const held = new Set();
const numbered = [];
let muteNext = 0;
const muted = [];

function answer(res, status, headers, body) {
  res.writeHead(status, headers);
  res.end(body);
}

function route(req, res, body) {
  const url = new URL(req.url, 'https://127.0.0.1');
  const path = url.pathname;
  hits.set(path, (hits.get(path) ?? 0) + 1);

  switch (path) {
    case '/hits':
      return answer(res, 200, { 'Content-Type': 'application/json' },
        JSON.stringify({ count: hits.get(url.searchParams.get('path')) ?? 0 }));
    case '/set-cookie':
      return answer(res, 200, {
        'Set-Cookie': `${url.searchParams.get('name')}=${url.searchParams.get('value')}; Path=/; Secure; HttpOnly`,
      }, 'set');
    case '/echo': {
      // Header values as hex of their raw bytes, so tests see exactly what
      // went over the wire.
      const headers = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2)
        headers.push([req.rawHeaders[i], Buffer.from(req.rawHeaders[i + 1], 'latin1').toString('hex')]);
      return answer(res, 200, { 'Content-Type': 'application/json' },
        JSON.stringify({ method: req.method, headers, bodyLength: body.length, remotePort: req.socket.remotePort }));
    }
    case '/numbered': {
      // Its own status, headers and body for each call, all held until
      // `together` of them are at the server at once.
      const n = url.searchParams.get('n');
      const status = Number(url.searchParams.get('status') ?? 200);
      numbered.push(() => answer(res, status, { 'X-Number': n, ETag: `"n${n}"`, 'Content-Type': 'application/json' },
        status === 204 || status === 304 ? '' : JSON.stringify({ n: Number(n), http: req.httpVersion, port: req.socket.remotePort })));
      if (numbered.length >= Number(url.searchParams.get('together') ?? 1)) for (const send of numbered.splice(0)) send();
      return;
    }
    case '/connections':
      // TLS connections this server has taken since it started.
      return answer(res, 200, { 'Content-Type': 'application/json' }, JSON.stringify({ count: connections.get(req.socket.localPort) ?? 0 }));
    case '/mute-next':
      muteNext += 1;
      return answer(res, 200, {}, 'muted');
    case '/redirect':
      return answer(res, 302, { Location: '/target' }, '');
    case '/target':
      return answer(res, 200, {}, 'target');
    case '/headers':
      res.setHeader('X-Twice', ['first', 'second']);
      res.setHeader('ETag', '"v1"');
      return answer(res, Number(url.searchParams.get('status') ?? 200), {}, 'headers');
    case '/slow-head':
      held.add(res);
      return;
    case '/slow-body':
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('partial');
      held.add(res);
      return;
    case '/stream':
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write('first\n\n');
      waitingStreams.push(res);
      return;
    case '/stream-next':
      for (const stream of waitingStreams.splice(0))
        stream.end('second\n\n');
      return answer(res, 200, {}, 'released');
    case '/reset-stream': {
      // HTTP/2 only: the head, without a length unless `length` gives one,
      // 60 bytes of body, then the stream reset with `code` (NO_ERROR by
      // default) before its end: no frame on it carries END_STREAM.
      const length = url.searchParams.get('length');
      const code = Number(url.searchParams.get('code') ?? http2Constants.NGHTTP2_NO_ERROR);
      res.writeHead(200, { 'Content-Type': 'text/plain', ...(length ? { 'Content-Length': length } : {}) });
      res.write('x'.repeat(60), () => res.stream.close(code));
      return;
    }
    case '/idle-stream':
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write('first\n\n');
      held.add(res);
      return;
    default:
      return answer(res, 404, {}, 'not found');
  }
}

function handle(req, res) {
  const parts = [];
  req.on('data', (part) => parts.push(part));
  req.on('end', () => route(req, res, Buffer.concat(parts)));
  res.on('close', () => held.delete(res));
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

const main = createServer({ key: read('server-key.pem'), cert: read('server.pem') }, handle);
const rogue = createServer({ key: read('rogue-server-key.pem'), cert: read('rogue-server.pem') }, handle);
const both = createSecureServer({ key: read('server-key.pem'), cert: read('server.pem'), allowHTTP1: true }, handle);
// HTTP/2 spoken on the TLS connections that the mute server passes on.
const inner = createHttp2Server({}, handle);
const mute = createTlsServer({ key: read('server-key.pem'), cert: read('server.pem'), ALPNProtocols: ['h2'] }, (socket) => {
  if (muteNext > 0) {
    muteNext -= 1;
    socket.pause();
    muted.push(socket);
    return;
  }
  inner.emit('connection', socket);
});
const connections = new Map();
for (const server of [main, rogue, both, mute]) {
  server.on('secureConnection', (socket) => connections.set(socket.localPort, (connections.get(socket.localPort) ?? 0) + 1));
}
const [port, roguePort, http2Port, mutePort] = await Promise.all([listen(main), listen(rogue), listen(both), listen(mute)]);
process.stdout.write(JSON.stringify({ port, roguePort, http2Port, mutePort }) + '\n');

// Ends with the test that started it, even if that test dies.
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.on('SIGTERM', () => process.exit(0));
