// SPDX-License-Identifier: MIT
// The real program on a private desktop: start the fake chat server where
// the program looks for it, start the program with its web inspector open,
// read its page and act on it as a person would (pointer clicks and typing
// through the X server), end it with all its web view helpers, and reach the
// credential it keeps in the desktop's Secret Service the way its vault
// stores it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { startServer } from '../server/client.mjs';
import { until } from '../support/until.mjs';
import { Inspector, claimPort } from '../support/webkit-inspector.mjs';
import { clickAt, geometry, mainWindowOf, mapState } from './desktop.mjs';

export const PAGE_URL = 'quorvale://localhost/index.html';
export const PROGRAM = process.env.QUORVALE_PROGRAM;
export const ORIGIN = process.env.QUORVALE_SERVER_ORIGIN ?? 'https://127.0.0.1:47443';

/** The fake chat server on the origin built into the program, under the authority it carries. */
export async function startChatServer() {
  const pki = process.env.QUORVALE_TEST_PKI_DIR;
  assert.ok(PROGRAM && pki, 'QUORVALE_PROGRAM and QUORVALE_TEST_PKI_DIR name the program and its test authority');
  const server = await startServer({
    tls: { ca: path.join(pki, 'ca.pem'), cert: path.join(pki, 'server.pem'), key: path.join(pki, 'server-key.pem') },
    port: Number(new URL(ORIGIN).port),
  });
  assert.equal(server.origin, ORIGIN);
  return server;
}

// The record the program's vault writes for the device token: a generic
// credential under this schema, addressed by the target attribute, with the
// token as UTF-16LE.
const SCHEMA = ['xdg:schema', 'io.quorvale.chat.Credential'];
const TARGET = ['target', 'device.io.quorvale.chat'];

function secretTool(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn('secret-tool', args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => { err += c; });
    child.once('error', reject);
    child.once('close', (code) => resolve({ code, stdout: Buffer.concat(out), stderr: err }));
    child.stdin.end(input);
  });
}

/** Stores `token` as the program's own store would. */
export async function storeDeviceToken(token) {
  const { code, stderr } = await secretTool(['store', `--label=${TARGET[1]}`, ...SCHEMA, ...TARGET,
    'user_name', 'device', 'alias', '', 'comment', '', 'persist', 'enterprise'], Buffer.from(token, 'utf16le'));
  if (code !== 0) throw new Error(`secret-tool store failed (${code}): ${stderr}`);
}

/** The stored device token, or null when the Secret Service holds none. */
export async function storedDeviceToken() {
  const { code, stdout } = await secretTool(['lookup', ...SCHEMA, ...TARGET]);
  if (code !== 0) return null;
  return stdout.toString('utf16le');
}

/** The sequence number of the newest request the server has seen. */
export async function lastSeq(server) {
  return (await server.control.requests()).reduce((top, r) => Math.max(top, r.seq), 0);
}

/** None of the device tokens the program has held shows in its output. */
export function assertNoTokenIn(output, tokens) {
  for (const token of tokens) if (token) assert.ok(!output.toLowerCase().includes(token.toLowerCase()), 'the program wrote a device token out');
}

/** The ids of the processes in process group `pgid` (the program and its helpers). */
export function processesOf(pgid) {
  return readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[2] === String(pgid);
    } catch {
      return false;
    }
  });
}

export function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

/** One run of the program, driven through its page's inspector. */
export class ProgramRun {
  static async start(program) {
    const { port, release } = await claimPort();
    // A process group of its own, so that its web view helpers end with it.
    const child = spawn(program, [], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    });
    const run = new ProgramRun(child);
    run.port = port; // where its inspector listens, for a page started anew
    run.exited.then(release);
    try {
      run.inspector = await Inspector.connect(port);
      run.#watchEvents();
      // The first document is about:blank; wait for the application page.
      await until(async () => (await run.inspector.value('location.href + " " + document.readyState')) === `${PAGE_URL} complete`,
        { timeout: 20000, what: 'the application page' });
      return run;
    } catch (error) {
      await run.stop();
      error.message += `\nprogram output:\n${run.output}`;
      throw error;
    }
  }

  constructor(child) {
    this.child = child;
    this.output = '';
    this.events = [];
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    child.stdout.on('data', (c) => { this.output += c; });
    child.stderr.on('data', (c) => { this.output += c; });
  }

  // Keeps the page's inspector events (console messages among them) beside
  // the answers the shared helper already handles.
  #watchEvents() {
    const { inspector } = this;
    const answer = inspector.receive.bind(inspector);
    inspector.receive = (message) => {
      if (message.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(message.params.message);
        if (inner.method) this.events.push(inner);
      }
      answer(message);
    };
  }

  /** Console messages of the page since its last navigation. */
  consoleMessages() {
    const cleared = this.events.findLastIndex((e) => e.method === 'Console.messagesCleared');
    return this.events.slice(cleared + 1).filter((e) => e.method === 'Console.messageAdded').map((e) => e.params.message);
  }

  value(expression) {
    return this.inspector.value(expression);
  }

  /**
   * Whether `expression` is true in the page; false while it cannot say, as
   * while the page reloads and its old document is gone.
   */
  async holds(expression) {
    const answer = await this.inspector.evaluate(expression).catch((error) => ({ thrown: error }));
    return !('thrown' in answer) && answer.value === true;
  }

  evaluate(expression) {
    return this.inspector.evaluate(expression);
  }

  /**
   * Waits until start-up has ended in the workspace, with the inbox and the
   * open conversation drawn; also across a reload, whose new document may be
   * asked before its elements are parsed.
   */
  async workspaceShown() {
    await until(() => this.holds(`document.getElementById("boot").hidden && !document.getElementById("workspace").hidden
      && document.querySelectorAll("#messages article").length > 0 && document.getElementById("status").textContent === ""`),
    { timeout: 15000, what: 'the workspace' });
  }

  /** The program's main window on the X display, once it is there (mapped or not). */
  async window() {
    this.windowId ??= await until(() => mainWindowOf(this.child.pid), { what: 'the main window' });
    return this.windowId;
  }

  /**
   * A person's left click on the element that `selector` finds: the pointer
   * goes to its middle on the screen, where it must be the element a person
   * sees there (nothing covers it), and clicks.
   */
  async click(selector) {
    const window = await this.window();
    assert.equal(await mapState(window), 'IsViewable', `the window is on screen to click ${selector}`);
    const target = await this.value(`(() => {
      const element = document.querySelector(${JSON.stringify(selector)});
      if (!element) return { missing: true };
      const r = element.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const inView = r.width > 0 && r.height > 0 && x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
      const hit = inView ? document.elementFromPoint(x, y) : null;
      return { x: x * devicePixelRatio, y: y * devicePixelRatio, inView, seen: hit !== null && element.contains(hit) };
    })()`);
    assert.ok(!target.missing, `${selector} is in the page`);
    assert.ok(target.inView && target.seen, `${selector} is shown where a person can click it: ${JSON.stringify(target)}`);
    const { x, y } = await geometry(window);
    await clickAt(x + target.x, y + target.y);
  }

  /** Invokes a shell command from the page: { value } or { thrown }. */
  invoke(name, args) {
    return this.evaluate(`__SHELL__.core.invoke(${JSON.stringify(name)}${args === undefined ? '' : `, ${JSON.stringify(args)}`})`);
  }

  /** Ends the program (SIGTERM, then SIGKILL after a deadline) and waits for its helpers. */
  async stop() {
    this.inspector?.close();
    const pgid = this.child.pid;
    if (pgid === undefined) return;
    if (this.child.exitCode === null && this.child.signalCode === null) {
      try { process.kill(-pgid, 'SIGTERM'); } catch { /* already gone */ }
      // The deadline's timer is cleared once the program ends, or it would
      // keep the test's process alive until it ran out.
      let deadline;
      const ended = await Promise.race([this.exited.then(() => true), new Promise((r) => { deadline = setTimeout(r, 10000, false); })]);
      clearTimeout(deadline);
      if (!ended) try { process.kill(-pgid, 'SIGKILL'); } catch { /* already gone */ }
      await this.exited;
    }
    try {
      await until(() => !groupAlive(pgid), { timeout: 10000, what: 'the helpers of the program to end' });
    } catch {
      try { process.kill(-pgid, 'SIGKILL'); } catch { /* already gone */ }
      await until(() => !groupAlive(pgid), { timeout: 5000, what: 'the helpers of the program to end' });
    }
  }
}

export { until };

/**
 * A fresh fake server, and the program started on it signed in as `email`
 * through a device token in the keyring, its workspace shown.
 */
export async function startSignedIn(email) {
  const server = await startChatServer();
  await storeDeviceToken(await server.control.createDevice(email));
  const run = await ProgramRun.start(PROGRAM);
  await run.workspaceShown();
  return { server, run };
}
