// SPDX-License-Identifier: MIT
// The desktop's Secret Service under a test's own control, on a private
// desktop whose bus cannot start one by itself (with-desktop.sh
// --no-secret-service): gnome-keyring started, stopped and started again
// over the same login keyring, that keyring locked, and the unlock prompts
// that the keyring shows answered as a user would.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { until } from '../support/until.mjs';
import { searchWindows } from './desktop.mjs';

const exec = promisify(execFile);
const PASSWORD = 'quorvale-test-keyring';
const SECRETS = 'org.freedesktop.secrets';
const LOGIN_COLLECTION = '/org/freedesktop/secrets/collection/login';
const PROMPT_TITLE = 'Unlock Login Keyring';

async function busHas(name) {
  const { stdout } = await exec('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/',
    'org.freedesktop.DBus.NameHasOwner', `string:${name}`]);
  return stdout.includes('boolean true');
}

/** Whether any Secret Service owns its name on the session bus. */
export const secretServiceOnBus = () => busHas(SECRETS);

/** One run of gnome-keyring, its login keyring unlocked with the test password. */
export class Keyring {
  static async start() {
    // The login keyring is made with this password on the first start and
    // unlocked with it on every later one.
    const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
      { stdio: ['pipe', 'ignore', 'ignore'] });
    child.stdin.end(PASSWORD);
    const keyring = new Keyring(child);
    await until(secretServiceOnBus, { what: 'the Secret Service on the bus' });
    return keyring;
  }

  constructor(child) {
    this.child = child;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
  }

  async stop() {
    this.child.kill('SIGTERM');
    await this.exited;
    await until(async () => !(await secretServiceOnBus()), { what: 'the Secret Service to leave the bus' });
  }

  /** Locks the login keyring, as the desktop does after a while. */
  static async lock() {
    await exec('dbus-send', ['--session', '--print-reply', `--dest=${SECRETS}`, '/org/freedesktop/secrets',
      'org.freedesktop.Secret.Service.Lock', `array:objpath:${LOGIN_COLLECTION}`]);
  }
}

const shownPrompts = () => searchWindows('--onlyvisible', '--name', `^${PROMPT_TITLE}$`);

/**
 * Waits for `pending` while answering every unlock prompt that shows up
 * meanwhile: `refuse` cancels it, `unlock` types the password. Resolves to
 * the value of `pending` and how many prompts were answered.
 */
export async function answeringPrompts(pending, answer) {
  let settled = false;
  const outcome = pending.finally(() => { settled = true; });
  const answered = new Set();
  while (!settled) {
    for (const window of await shownPrompts()) {
      if (answered.has(window)) continue;
      answered.add(window);
      try {
        await exec('xdotool', ['windowactivate', '--sync', window]);
        if (answer === 'unlock') await exec('xdotool', ['type', '--delay', '20', PASSWORD]);
        await exec('xdotool', ['key', answer === 'unlock' ? 'Return' : 'Escape']);
      } catch {
        // The prompt went away before it was answered.
      }
    }
    await Promise.race([outcome, new Promise((r) => setTimeout(r, 100))]);
  }
  return { value: await outcome, prompts: answered.size };
}
