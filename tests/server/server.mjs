#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The fake Quorvale chat server for tests and local runs.
//
//   node tests/server/server.mjs --cert server.pem --key server-key.pem [--port 0]
//        [--host 127.0.0.1] [--control-token TEXT] [--assets DIR] [--mode local|sso]
//        [--port-file FILE] [--seed CONVERSATIONSxMESSAGES] [--http1] [--log] [--exit-with-stdin]
//
// Once it listens it prints one JSON line on standard output:
//   {"port":N,"origin":"https://127.0.0.1:N","control":"TOKEN","pid":P}
// and writes the same line to --port-file when given. SIGTERM or SIGINT stop it.

import { randomBytes } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ChatServer } from './lib/app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const USAGE = `usage: server.mjs --cert FILE --key FILE [--port N] [--host ADDR] [--control-token TEXT]
                  [--assets DIR] [--mode local|sso] [--port-file FILE] [--seed CONVERSATIONSxMESSAGES]
                  [--http1] [--log] [--exit-with-stdin]
environment fallbacks: QUORVALE_SERVER_CERT, QUORVALE_SERVER_KEY, QUORVALE_SERVER_PORT,
                       QUORVALE_CONTROL_TOKEN, QUORVALE_ASSETS_DIR`;

function parseArgs(argv) {
  const options = {
    cert: process.env.QUORVALE_SERVER_CERT,
    key: process.env.QUORVALE_SERVER_KEY,
    port: process.env.QUORVALE_SERVER_PORT ?? '0',
    host: '127.0.0.1',
    controlToken: process.env.QUORVALE_CONTROL_TOKEN,
    assets: process.env.QUORVALE_ASSETS_DIR ?? path.resolve(here, '../../assets'),
    mode: 'local',
    portFile: null,
    seed: null,
    log: false,
    http1: false,
    exitWithStdin: false,
  };
  const valued = { '--cert': 'cert', '--key': 'key', '--port': 'port', '--host': 'host', '--control-token': 'controlToken', '--assets': 'assets', '--mode': 'mode', '--port-file': 'portFile', '--seed': 'seed' };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    if (name === '--log') { options.log = true; continue; }
    if (name === '--http1') { options.http1 = true; continue; }
    if (name === '--exit-with-stdin') { options.exitWithStdin = true; continue; }
    if (name === '--help' || name === '-h') { process.stdout.write(`${USAGE}\n`); process.exit(0); }
    const key = valued[name];
    if (!key) fail(`unknown argument ${arg}`);
    const value = eq > 0 ? arg.slice(eq + 1) : argv[++i];
    if (value === undefined) fail(`${name} needs a value`);
    options[key] = value;
  }
  if (!options.cert || !options.key) fail('--cert and --key are required');
  if (!/^\d{1,5}$/.test(options.port) || Number(options.port) > 65535) fail(`bad port ${options.port}`);
  if (options.mode !== 'local' && options.mode !== 'sso') fail('--mode is local or sso');
  if (options.seed !== null) options.bulk = parseSeed(options.seed);
  return options;
}

// "50x200": 50 conversations of 200 messages, for measurements.
function parseSeed(text) {
  const m = /^(\d{1,4})x(\d{1,5})$/.exec(text);
  const conversations = Number(m?.[1]);
  const messages = Number(m?.[2]);
  if (!m || conversations < 1 || conversations > 1000 || messages > 10000) {
    fail(`--seed is CONVERSATIONSxMESSAGES, 1 to 1000 conversations of 0 to 10000 messages (got ${text})`);
  }
  return { conversations, messages };
}

function fail(message) {
  process.stderr.write(`server.mjs: ${message}\n${USAGE}\n`);
  process.exit(2);
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const controlToken = options.controlToken || randomBytes(24).toString('hex');
  let server;
  try {
    server = new ChatServer({
      cert: readFileSync(options.cert),
      key: readFileSync(options.key),
      host: options.host,
      port: Number(options.port),
      assets: options.assets,
      controlToken,
      local: options.mode === 'local',
      log: options.log,
      bulk: options.bulk ?? null,
      http2: !options.http1,
    });
    await server.listen();
  } catch (error) {
    process.stderr.write(`server.mjs: cannot start: ${error.message}\n`);
    process.exit(1);
  }
  const line = JSON.stringify({ port: server.port, origin: server.origin(), control: controlToken, pid: process.pid });
  if (options.portFile) {
    // Written whole and renamed, so a reader never sees half a line.
    writeFileSync(`${options.portFile}.tmp`, `${line}\n`);
    renameSync(`${options.portFile}.tmp`, options.portFile);
  }
  process.stdout.write(`${line}\n`);

  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // A test runner that dies closes its end of our input; do not outlive it.
  if (options.exitWithStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('error', () => {});
    process.stdin.resume();
  }
}

main();
