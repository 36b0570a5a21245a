// SPDX-License-Identifier: MIT
// Where the program's memory is: each of its processes (the program and its
// web view helpers) on the sign-in screen and in the workspace after a silent
// resume, without the inspector that bench/compare.sh reads the page through.
// PSS shares every page among the processes that map it, so it moves with
// whatever else the machine runs (other WebKit programs share the library
// pages); the private pages (USS) and the anonymous ones do not, which makes
// them the figures to hold one build against another on a busy machine.
// Run it inside tests/support/with-desktop.sh --wm --keyring (bench/probe.sh does).
//
// With --flood N the workspace is read again after N live packets at 2,000 a
// second (and the settle time), as the comparison's flood but without the
// inspector, which keeps what it is shown.
//
//   node bench/probe.mjs --program PATH --pki DIR --origin https://127.0.0.1:PORT [--runs N] [--settle SECONDS] [--flood N]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startServer } from '../tests/server/client.mjs';
import { storeDeviceToken, until } from '../tests/e2e/support.mjs';
import { memoryByProcess, processTree } from './compare/engines.mjs';
import { median } from './compare/stats.mjs';

const { values: options } = parseArgs({
  options: {
    program: { type: 'string' },
    pki: { type: 'string' },
    origin: { type: 'string' },
    runs: { type: 'string', default: '5' },
    settle: { type: 'string', default: '10' },
    flood: { type: 'string', default: '0' },
  },
});
if (!options.program || !options.pki || !options.origin) {
  console.error('usage: probe.mjs --program PATH --pki DIR --origin URL [--runs N] [--settle SECONDS]');
  process.exit(2);
}
const SETTLE_MS = Number(options.settle) * 1000;
const FLOOD = Number(options.flood);
const PERSON = 'alex@quorvale.example';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One launch: waits for the screen's last call, lets the page settle, reads
// every process of the program (in the workspace, again after the flood).
async function launch(server, screen) {
  await server.control.clearRequests();
  const child = spawn(options.program, [], { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  child.stderr.on('data', (c) => { output += c; });
  try {
    const last = screen === 'workspace' ? '/api/conversations/c1/messages' : '/api/me';
    await until(async () => (await server.control.count({ path: last })) > 0, { timeout: 60000, interval: 50, what: `the ${screen} screen's calls` });
    await sleep(SETTLE_MS);
    const read = memoryByProcess(processTree(child.pid));
    if (screen !== 'workspace' || FLOOD === 0) return [read];
    await server.control.waitForStreams(1, { email: PERSON, timeoutMs: 20000 });
    await server.control.pulse(FLOOD, 2000, { email: PERSON });
    await sleep(SETTLE_MS);
    return [read, memoryByProcess(processTree(child.pid))];
  } finally {
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    await sleep(500);
    if (output.trim()) console.error(output.trim());
  }
}

const server = await startServer({
  tls: { ca: path.join(options.pki, 'ca.pem'), cert: path.join(options.pki, 'server.pem'), key: path.join(options.pki, 'server-key.pem') },
  port: Number(new URL(options.origin).port),
  args: ['--seed', '50x200'],
});
const seen = { signin: [], workspace: [], ...(FLOOD > 0 ? { flood: [] } : {}) };
try {
  for (let run = 0; run < Number(options.runs); run += 1) {
    await server.control.reset();
    seen.signin.push(...await launch(server, 'signin'));
    await storeDeviceToken(await server.control.createDevice(PERSON));
    const [workspace, flood] = await launch(server, 'workspace');
    seen.workspace.push(workspace);
    if (flood) seen.flood.push(flood);
  }
} finally {
  await server.stop();
}

const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(1)}`.padStart(7);
for (const [screen, runs] of Object.entries(seen)) {
  console.log(`${screen} (median of ${runs.length}, MiB)      PSS     USS    anonymous`);
  const names = [...new Set(runs.flat().map((p) => p.name))];
  for (const name of [...names, 'all']) {
    const of = (key) => median(runs.map((processes) => processes.filter((p) => name === 'all' || p.name === name).reduce((t, p) => t + p[key], 0)));
    console.log(`  ${name.padEnd(24)} ${mib(of('pss'))} ${mib(of('uss'))} ${mib(of('anonymous'))}`);
  }
}
