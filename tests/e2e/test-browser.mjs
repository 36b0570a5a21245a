#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// A stand-in for the user's browser in the private test desktop, where it is
// the default handler of https links. Opened with the desktop sign-in's
// hand-off URL, it does what a person would do in the chat's page: reads the
// hand-off from the fragment, signs in to the server as a demo person,
// approves (gets a code for the challenge) and follows the page's redirect
// to the program's loopback listener. It prints nothing, since its output
// lands in the program's; what it saw goes to a report file in
// $QUORVALE_TEST_BROWSER_DIR, which also says whom to sign in as (`person`).
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { ChatClient } from '../server/client.mjs';
import { runAndReport } from './browser-report.mjs';

const dir = process.env.QUORVALE_TEST_BROWSER_DIR;
const pki = process.env.QUORVALE_TEST_PKI_DIR;
const report = { url: process.argv[2] ?? null, steps: [] };

function readOr(file, fallback) {
  try { return readFileSync(path.join(dir, file), 'utf8').trim(); } catch { return fallback; }
}

// The page's own rules for a hand-off it will act on.
function readHandoff(url) {
  const fragment = new URL(url).hash;
  if (!fragment.startsWith('#desktop=')) throw new Error('no desktop hand-off in the URL');
  const text = fragment.slice('#desktop='.length);
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('the hand-off is not base64url');
  const handoff = JSON.parse(Buffer.from(text, 'base64url').toString('utf8'));
  if (typeof handoff.challenge !== 'string' || !/^[A-Za-z0-9_-]{43}$/.test(handoff.challenge)) throw new Error('bad challenge');
  if (typeof handoff.state !== 'string' || !/^[0-9a-f]{64}$/.test(handoff.state)) throw new Error('bad state');
  if (!Number.isInteger(handoff.port) || handoff.port < 1024 || handoff.port > 65535) throw new Error('bad port');
  return { text, handoff };
}

// The tab's navigation to the loopback listener, as raw bytes both ways.
function visit(port, target) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect({ host: '127.0.0.1', port }, () => {
      socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUser-Agent: quorvale-test-browser\r\n`
        + 'Accept: text/html,application/xhtml+xml\r\nAccept-Language: en\r\nConnection: keep-alive\r\n\r\n');
    });
    socket.setTimeout(20_000, () => socket.destroy(new Error('the listener did not answer')));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

async function run() {
  const { text, handoff } = readHandoff(report.url);
  report.fragment = text;
  report.handoff = handoff;
  const origin = new URL(report.url).origin;
  const browser = new ChatClient(origin, readFileSync(path.join(pki, 'ca.pem'), 'utf8'));
  const person = readOr('person', 'alex');
  await browser.signInDemo(person);
  report.steps.push(`signed in as ${person}`);
  const approval = await browser.request('/api/desktop/authorize', { method: 'POST', json: { challenge: handoff.challenge } });
  report.authorize_status = approval.status;
  if (approval.status !== 200) throw new Error(`authorize answered ${approval.status}`);
  report.code = approval.json().code;
  const reply = await visit(handoff.port, `/callback?code=${encodeURIComponent(report.code)}&state=${handoff.state}`);
  report.reply_base64 = reply.toString('base64');
  report.steps.push('returned to the program');
}

await runAndReport(run, report, dir);
