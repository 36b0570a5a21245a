// SPDX-License-Identifier: MIT
// The two engines under comparison, started the same way: the program
// (its web view read through WebKit's remote inspector) and Chromium's
// --app window (read through its DevTools protocol). Each launch notes the
// moment just before the process is started, in the same clock as the page's
// marks, and knows every process it brought up.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { until } from '../../tests/support/until.mjs';
import { Inspector } from '../../tests/support/webkit-inspector.mjs';
import { groupAlive, storeDeviceToken } from '../../tests/e2e/support.mjs';
import { wallClock } from '../../tests/server/lib/stream.mjs';
import { ChromiumPage } from './cdp.mjs';

const exec = promisify(execFile);

/** Milliseconds since the epoch with fractions, in the fake server's stamps' clock. */
export const clock = wallClock();

// The workspace's last call: the messages of the conversation it opens.
const OPEN_CONVERSATION = { method: 'GET', prefix: '/api/conversations/c' };

/** `root` and every process below it. */
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    // The command name may hold spaces and parentheses; the fields after it do not.
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  for (const queue = [root]; queue.length > 0;) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

/**
 * One process's name, its proportional set size, its private (unique) and
 * its anonymous memory, in bytes, and the processor time it has taken, in
 * ms; null once it has ended.
 */
export function processFigures(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text)?.[1] ?? 0) * 1024;
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // User and system time, in clock ticks of 10 ms, after the command name.
    const [user, system] = stat.slice(stat.lastIndexOf(')') + 2).split(' ').slice(11, 13).map(Number);
    return {
      name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
      pss: field('Pss'),
      uss: field('Private_Clean') + field('Private_Dirty'),
      anonymous: field('Anonymous'),
      cpu_ms: (user + system) * 10,
    };
  } catch {
    return null;
  }
}

/** The figures of each process of `pids` that is still running. */
export function memoryByProcess(pids) {
  return pids.map(processFigures).filter(Boolean);
}

/** Proportional set size summed over `pids`, in bytes. */
export function pss(pids) {
  return memoryByProcess(pids).reduce((sum, process) => sum + process.pss, 0);
}

/** One started engine: its process group, its output and its page. */
class Launch {
  constructor(child, startedAt) {
    this.child = child;
    this.startedAt = startedAt;
    this.output = '';
    this.page = null;
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    child.stdout.on('data', (c) => { this.output += c; });
    child.stderr.on('data', (c) => { this.output += c; });
  }

  /** Every process of this engine now. */
  processes() {
    return processTree(this.child.pid);
  }

  memory() {
    return pss(this.processes());
  }

  memoryByProcess() {
    return memoryByProcess(this.processes());
  }

  value(expression) {
    return this.page.value(expression);
  }

  /** Ends the process group: a polite signal first, then a hard one. */
  async end(polite = () => process.kill(-this.child.pid, 'SIGTERM')) {
    const pgid = this.child.pid;
    if (this.child.exitCode === null && this.child.signalCode === null) {
      try { await polite(); } catch { /* already going */ }
      const ended = await Promise.race([this.exited.then(() => true), new Promise((r) => setTimeout(r, 15000, false))]);
      if (!ended) try { process.kill(-pgid, 'SIGKILL'); } catch { /* gone */ }
      await this.exited;
    }
    try {
      await until(() => !groupAlive(pgid), { timeout: 15000, what: 'the engine\'s processes to end' });
    } catch {
      try { process.kill(-pgid, 'SIGKILL'); } catch { /* gone */ }
      await until(() => !groupAlive(pgid), { timeout: 5000, what: 'the engine\'s processes to end' });
    }
  }
}

function start(command, args, env) {
  const startedAt = clock();
  // A process group of its own, so that every helper ends with it.
  const child = spawn(command, args, { detached: true, stdio: ['ignore', 'pipe', 'pipe'], env });
  return new Launch(child, startedAt);
}

/** The program: fresh user folders for a first start, a kept set for a returning user. */
export class Program {
  constructor({ binary, inspectorPort, control, person }) {
    this.name = 'program';
    this.binary = binary;
    this.inspectorPort = inspectorPort;
    this.control = control;
    this.person = person;
    // What the page's last call before each screen is.
    this.lastCall = { signin: { path: '/api/me' }, workspace: OPEN_CONVERSATION };
  }

  /**
   * The program's trace of its calls' and packets' legs (bench/compare.sh
   * builds it with QUORVALE_LEG_TRACE): `clearTrace` empties it, `readTrace`
   * answers what was noted since.
   */
  clearTrace() {
    if (this.traceFile) writeFileSync(this.traceFile, '');
  }

  readTrace() {
    return this.traceFile ? readFileSync(this.traceFile, 'utf8') : '';
  }

  profile(root) {
    this.traceFile ??= path.join(root, 'program-legs.trace');
    const home = mkdtempSync(path.join(root, 'program-'));
    for (const dir of ['.config', '.cache', '.local/share']) mkdirSync(path.join(home, dir), { recursive: true });
    return home;
  }

  async launch(home, { signedIn }) {
    // A returning user has a device token in the desktop's credential store.
    if (signedIn) {
      await storeDeviceToken(await this.control.createDevice(this.person));
    } else {
      await exec('secret-tool', ['clear', 'xdg:schema', 'io.quorvale.chat.Credential', 'target', 'device.io.quorvale.chat']).catch(() => {});
    }
    return start(this.binary, [], {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${this.inspectorPort}`,
      QUORVALE_LEG_TRACE_FILE: this.traceFile,
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1',
    });
  }

  async connect(launch) {
    launch.page = await Inspector.connect(this.inspectorPort);
    // The page's packets come as the shell's events; this listener joins
    // after the page's own.
    await launch.value(`__SHELL__.event.listen('chat-event', (event) => {
      const at = __BENCH__.now();
      __BENCH__.packet(at, event.payload);
    }).then(() => true)`);
  }

  end(launch) {
    launch.page?.close();
    return launch.end();
  }
}

/** Debian's Chromium showing the page of the fake server as an --app window. */
export class Chromium {
  constructor({ origin, debugPort, spki, size, control, person }) {
    this.name = 'chromium';
    this.origin = origin;
    this.debugPort = debugPort;
    this.spki = spki;
    this.size = size;
    this.control = control;
    this.person = person;
    this.lastCall = { signin: { path: '/auth/mode' }, workspace: OPEN_CONVERSATION };
  }

  profile(root) {
    return mkdtempSync(path.join(root, 'chromium-'));
  }

  launch(profile) {
    return start('/usr/bin/chromium', [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic', '--no-default-browser-check',
      `--user-data-dir=${profile}`,
      `--remote-debugging-port=${this.debugPort}`,
      // The fake server's certificate, and only it, is taken without its authority.
      `--ignore-certificate-errors-spki-list=${this.spki}`,
      `--window-size=${this.size.w},${this.size.h}`,
      `--app=${this.origin}/`,
    ], process.env);
  }

  async connect(launch) {
    launch.page = await ChromiumPage.connect(this.debugPort, this.origin);
  }

  /** A returning user: the profile keeps a session cookie, as after a sign-in. */
  async signIn(launch) {
    const { session } = await this.control.createSession(this.person);
    const url = new URL(this.origin);
    await launch.page.setCookie({
      name: 'qv_session', value: session, domain: url.hostname, path: '/', secure: true, httpOnly: true,
      sameSite: 'Lax', expires: Math.floor(Date.now() / 1000) + 30 * 86400,
    });
  }

  end(launch) {
    return launch.end(() => launch.page ? launch.page.closeBrowser() : process.kill(-launch.child.pid, 'SIGTERM'));
  }
}

export const tmpRoot = () => mkdtempSync(path.join(os.tmpdir(), 'quorvale-compare-'));
