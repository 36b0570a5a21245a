// SPDX-License-Identifier: MIT
// The real program's page runs in WebKit's web-process sandbox: its web
// process has namespaces of its own (mount, network, process ids, host name)
// and a seccomp filter, while the page is still served from the program's
// scheme, reaches the program through the bridge and is read through the
// inspector; a crashed web process comes back in the sandbox, with the page.
// Skipped, with the reason, only on a machine that cannot run the sandbox.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readlinkSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Inspector } from '../support/webkit-inspector.mjs';
import { PAGE_URL, PROGRAM, ProgramRun, processesOf, startChatServer, until } from './support.mjs';

const PROBE = fileURLToPath(new URL('../../scripts/webkit-sandbox.sh', import.meta.url));
const NAMESPACES = ['mnt', 'net', 'pid', 'uts'];

// Why the sandbox cannot run on this machine, or null when it can.
const cannot = (() => {
  const probe = spawnSync('bash', [PROBE], { encoding: 'utf8' });
  return probe.status === 0 ? null : `WebKit's sandbox cannot run here: ${probe.stdout.trim() || `probe exit ${probe.status}`}`;
})();
// Where it can, it runs in this test whatever the caller's environment turns off.
if (!cannot) delete process.env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS;

let server;
let run;

before(async () => {
  if (cannot) return;
  server = await startChatServer();
  run = await ProgramRun.start(PROGRAM);
});

after(async () => {
  await run?.stop();
  await server?.stop();
});

function status(pid) {
  const fields = {};
  for (const line of readFileSync(`/proc/${pid}/status`, 'utf8').split('\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) fields[line.slice(0, colon)] = line.slice(colon + 1).trim();
  }
  return fields;
}

// The program's web processes (WebKit truncates the name to 15 characters).
function webProcesses() {
  return processesOf(run.child.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false; // ended meanwhile
    }
  });
}

function assertSandboxed(pid) {
  const fields = status(pid);
  // 2: a seccomp filter, which also keeps it from gaining privileges.
  assert.equal(fields.Seccomp, '2', `web process ${pid} has a seccomp filter`);
  assert.equal(fields.NoNewPrivs, '1', `web process ${pid} cannot gain privileges`);
  for (const kind of NAMESPACES) {
    assert.notEqual(readlinkSync(`/proc/${pid}/ns/${kind}`), readlinkSync(`/proc/${run.child.pid}/ns/${kind}`),
      `web process ${pid} has a ${kind} namespace of its own`);
  }
}

// The sign-in screen after start-up: the page came from the program's
// scheme, and its resume and account calls went through the bridge.
async function signInShown() {
  await until(async () => (await run.value('location.href + " " + document.readyState')) === `${PAGE_URL} complete`, { what: 'the page' });
  await until(() => run.holds('document.getElementById("boot").hidden && !document.getElementById("desktop-signin").hidden'),
    { timeout: 15000, what: 'the sign-in screen' });
}

test('the page runs in a web process with namespaces of its own behind a seccomp filter', { skip: cannot ?? false }, async () => {
  await signInShown();
  assert.deepEqual(await run.invoke('resume'), { value: false });
  const web = webProcesses();
  assert.ok(web.length >= 1, 'the program has a web process');
  for (const pid of web) assertSandboxed(pid);
  // The program itself keeps the desktop's namespaces and has no filter.
  assert.equal(status(run.child.pid).Seccomp, '0');
});

test('a crashed web process is started again in the sandbox and the page comes back', { skip: cannot ?? false }, async () => {
  await signInShown();
  const before = webProcesses();
  assert.ok(before.length >= 1, 'the program has a web process');
  for (const pid of before) process.kill(Number(pid), 'SIGKILL');
  const after = await until(() => {
    const now = webProcesses().filter((pid) => !before.includes(pid));
    return now.length > 0 && now;
  }, { timeout: 15000, what: 'a new web process' });
  for (const pid of after) assertSandboxed(pid);
  run.inspector.close();
  run.inspector = await Inspector.connect(run.port);
  await signInShown();
  assert.deepEqual(await run.invoke('resume'), { value: false });
});
