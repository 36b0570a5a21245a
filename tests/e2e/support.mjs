// SPDX-License-Identifier: MIT
// The real program on a private desktop: start it with its web inspector
// open, end it with all its web view helpers, and reach the credential it
// keeps in the desktop's Secret Service the way its vault stores it.
import { spawn } from 'node:child_process';
import { Inspector, claimPort, until } from '../support/webkit-inspector.mjs';

export const PAGE_URL = 'quorvale://localhost/index.html';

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
      env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' },
    });
    const run = new ProgramRun(child);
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

  evaluate(expression) {
    return this.inspector.evaluate(expression);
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
      const ended = await Promise.race([this.exited.then(() => true), new Promise((r) => setTimeout(r, 10000, false))]);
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
