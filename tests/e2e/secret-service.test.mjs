// SPDX-License-Identifier: MIT
// The device token when the desktop's Secret Service is missing, restarted,
// or locked with the unlock refused, in the real program on a private
// desktop whose bus cannot start one by itself: the program goes on without
// a stored token (the page offers the sign-in, the sign-in itself still
// succeeds for this run), keeps the token nowhere else, and stores it again
// as soon as the service is back, without a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { Keyring, answeringPrompts, secretServiceOnBus } from './keyring.mjs';
import { PROGRAM, ProgramRun, startChatServer, storedDeviceToken, until } from './support.mjs';
import { BrowserReports, TEST_BROWSER, registerBrowser } from './system-browser.mjs';

const SAM = 'sam@quorvale.example';

let server;
let run;
let keyring;
let reports;
// Every device token the server handed out in these tests.
const issued = new Set();

before(async () => {
  assert.equal(await secretServiceOnBus(), false, 'the desktop starts without a Secret Service');
  registerBrowser(TEST_BROWSER);
  reports = new BrowserReports();
  reports.signInAs('sam');
  server = await startChatServer();
  // The page resumes by itself after each sign-in; without rotation that
  // leaves the stored token as the sign-in stored it.
  await server.control.settings({ rotate_tokens: false });
});

after(async () => {
  await run?.stop();
  await keyring?.stop();
  await server?.stop();
  reports?.remove();
});

async function serverTokens() {
  const tokens = (await server.control.devices()).map((d) => d.token);
  for (const token of tokens) issued.add(token);
  return tokens;
}

// One sign-in through the test browser, called as the page calls it (the
// page would reload after it); answers the command's outcome, the device
// token the server issued for it and how many unlock prompts were answered.
async function signIn(answer) {
  const before = new Set(await serverTokens());
  const pending = run.invoke('login');
  const { value, prompts } = answer ? await answeringPrompts(pending, answer) : { value: await pending, prompts: 0 };
  const fresh = (await serverTokens()).filter((t) => !before.has(t));
  assert.equal(fresh.length, 1, 'the sign-in got one new device token');
  return { outcome: value, token: fresh[0], prompts };
}

function filesUnder(folder) {
  let found = [];
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return found;
  }
  for (const entry of entries) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found = found.concat(filesUnder(full));
    else if (entry.isFile()) found.push(full);
  }
  return found;
}

function processesOf(pgid) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[2] === String(pgid);
    } catch {
      return false;
    }
  });
}

// The token is nowhere but in the Secret Service: not in a file of the
// user's folders (as text or as the vault's UTF-16), not in the
// environment of the program or its helpers, not in its output.
function assertKeptNowhere(token) {
  const forms = [Buffer.from(token), Buffer.from(token.toUpperCase()), Buffer.from(token, 'utf16le')];
  const folders = [process.env.HOME, process.env.XDG_CONFIG_HOME, process.env.XDG_DATA_HOME, process.env.XDG_CACHE_HOME, process.env.XDG_RUNTIME_DIR];
  for (const file of new Set(folders.flatMap(filesUnder))) {
    let bytes;
    try {
      bytes = readFileSync(file);
    } catch {
      continue; // a socket or a file that went away
    }
    for (const form of forms) assert.equal(bytes.includes(form), false, `the device token is in ${file}`);
  }
  const pids = processesOf(run.child.pid);
  assert.ok(pids.length > 0, 'the program is running');
  for (const pid of pids) {
    let environment;
    try {
      environment = readFileSync(`/proc/${pid}/environ`);
    } catch {
      continue; // a helper that ended meanwhile
    }
    for (const form of forms) assert.equal(environment.includes(form), false, `the device token is in the environment of ${pid}`);
  }
  assert.equal(run.output.toLowerCase().includes(token.toLowerCase()), false, 'the device token is in the program\'s output');
}

async function startUpEnded() {
  await until(() => run.value('document.getElementById("boot").hidden'), { timeout: 15000, what: 'the end of start-up' });
  return run.value(`["desktop-signin", "workspace"].map((id) => document.getElementById(id).hidden)`);
}

async function stillRunning() {
  assert.equal(run.child.exitCode, null, `the program ended:\n${run.output}`);
  assert.equal(run.child.signalCode, null, `the program ended:\n${run.output}`);
  assert.equal(await run.value('1 + 1'), 2);
}

test('without a Secret Service the page offers the sign-in, which works for this run and stores once the service is back', async () => {
  run = await ProgramRun.start(PROGRAM);
  assert.deepEqual(await startUpEnded(), [false, true], 'the page resumed nothing and shows the desktop sign-in');
  assert.deepEqual(await run.invoke('resume'), { value: false });

  // The user signs in from the page; the page reloads when the sign-in is
  // done, its resume finds nothing stored, and the session of the sign-in
  // serves this run.
  const before = new Set(await serverTokens());
  await run.value('document.getElementById("desktop-signin-button").click(), true');
  // An evaluation that meets the reload itself fails; the next one sees
  // the new page.
  await until(() => run.value('document.getElementById("boot").hidden && !document.getElementById("workspace").hidden').catch(() => false),
    { timeout: 20000, what: 'the workspace after the sign-in' });
  await stillRunning();
  const [missing, ...others] = (await serverTokens()).filter((t) => !before.has(t));
  assert.ok(missing && others.length === 0, 'the sign-in got one new device token');
  const me = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(JSON.parse(me.body).email, SAM);
  assertKeptNowhere(missing);

  keyring = await Keyring.start();
  const back = await signIn();
  assert.deepEqual(back.outcome, { value: null });
  assert.equal(await storedDeviceToken(), back.token, 'the same run stores the token once the service is back');
  assertKeptNowhere(missing);
});

test('after the Secret Service restarts, the running program reads and replaces its token again', async () => {
  assert.ok(await storedDeviceToken());
  await keyring.stop();
  assert.deepEqual(await run.invoke('resume'), { value: false }, 'nothing to resume with while it is away');
  await stillRunning();

  keyring = await Keyring.start();
  assert.deepEqual(await run.invoke('resume'), { value: true }, 'the restarted service gives the token back');
  const again = await signIn();
  assert.equal(await storedDeviceToken(), again.token, 'the restarted service takes a new token');
});

test('a locked keyring whose unlock is refused leaves the sign-in working and stores nothing; unlocked, it stores', async () => {
  const kept = await storedDeviceToken();
  await Keyring.lock();

  const refusedResume = await answeringPrompts(run.invoke('resume'), 'refuse');
  assert.deepEqual(refusedResume.value, { value: false });
  assert.ok(refusedResume.prompts >= 1, 'the keyring asked to be unlocked');
  await stillRunning();

  const refused = await signIn('refuse');
  assert.deepEqual(refused.outcome, { value: null }, 'a refused unlock does not fail the sign-in');
  assert.ok(refused.prompts >= 1, 'the keyring asked to be unlocked');
  await stillRunning();
  assertKeptNowhere(refused.token);

  const unlocked = await signIn('unlock');
  assert.deepEqual(unlocked.outcome, { value: null });
  assert.ok(unlocked.prompts >= 1, 'the user unlocked the keyring when asked');
  assert.notEqual(unlocked.token, kept);
  assert.equal(await storedDeviceToken(), unlocked.token, 'the unlocked keyring holds the new token');

  await run.stop();
  run = await ProgramRun.start(PROGRAM);
  assert.deepEqual(await startUpEnded(), [true, false], 'the next start resumes with the stored token');
});
