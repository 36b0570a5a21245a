// SPDX-License-Identifier: MIT
// The private desktop that with-desktop.sh starts, as a person meets it:
// windows found and looked at through the X server, real pointer clicks and
// key presses (xdotool), the tray host's icon and its pop-up menu, and the
// mock notification server's record of what was shown, which can also
// answer as a person clicking a notification would.
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { until } from '../support/until.mjs';

const exec = promisify(execFile);
const MOCK = fileURLToPath(new URL('../support/notification-mock.py', import.meta.url));
export const WINDOW_TITLE = 'Quorvale Chat';
// GTK names the embedded tray icon's window after its tooltip.
const TRAY_ICON_NAME = 'stays available when closed';

async function xdotool(...args) {
  return (await exec('xdotool', args)).stdout.trim();
}

/**
 * The windows that `xdotool search` finds with `args`; none when nothing
 * matches (xdotool exits 1 and says nothing). Its search walks every window
 * of the display and gives up with an X error when one goes away under it
 * (a frame the window manager takes down, a closing menu); it is then asked
 * again.
 */
export async function searchWindows(...args) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return (await xdotool('search', ...args)).split('\n').filter(Boolean);
    } catch (failure) {
      const said = String(failure.stderr ?? '');
      if (!/X Error/u.test(said)) return [];
      if (attempt === 20) throw new Error(`xdotool search ${args.join(' ')} met an X error 20 times in a row: ${said}`);
    }
  }
}

/** The main window (mapped or not) of process `pid`, or null. */
export async function mainWindowOf(pid) {
  return (await searchWindows('--all', '--pid', String(pid), '--name', `^${WINDOW_TITLE}$`))[0] ?? null;
}

async function windowInfo(window) {
  return (await exec('xwininfo', ['-id', window])).stdout;
}

/**
 * 'IsViewable', 'IsUnMapped' or 'IsUnviewable'; null while the window
 * manager takes the window's frame down or puts it up, when xwininfo's walk
 * up the window tree meets a frame that is already gone: the X server calls
 * it a bad window or, when xwininfo asks for the frame's geometry, a bad
 * drawable.
 */
export async function mapState(window) {
  let info;
  try {
    info = await windowInfo(window);
  } catch (failure) {
    if (/Bad (Window|Drawable)/u.test(String(failure.stderr ?? failure.message))) return null;
    throw failure;
  }
  return /Map State:\s*(\S+)/u.exec(info)?.[1];
}

/** The window's content area on the screen: { x, y, width, height }. */
export async function geometry(window) {
  const info = await windowInfo(window);
  const read = (label) => Number(new RegExp(`${label}:\\s*(-?\\d+)`, 'u').exec(info)?.[1]);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

/** The window that the window manager reports as active, or null. */
export async function activeWindow() {
  try {
    return await xdotool('getactivewindow');
  } catch {
    return null;
  }
}

/** A left click (or another `button`) at a point of the screen. */
export async function clickAt(x, y, button = 1) {
  const [toX, toY] = [Math.round(x), Math.round(y)];
  const at = /x:(-?\d+) y:(-?\d+)/u.exec(await xdotool('getmouselocation'));
  // A move with --sync waits until the pointer has moved: to where it is
  // already, it waits out xdotool's own limit (about 15 s).
  const move = at && Number(at[1]) === toX && Number(at[2]) === toY ? [] : ['mousemove', '--sync', String(toX), String(toY)];
  await xdotool(...move, 'click', String(button));
}

/** Types `text` on the keyboard, into whatever has the keyboard focus. */
export async function typeText(text) {
  await xdotool('type', '--delay', '15', '--', text);
}

export async function pressKey(key) {
  await xdotool('key', key);
}

/** Brings `window` to the front with the keyboard focus, as a click on it would. */
export async function activate(window) {
  await xdotool('windowactivate', '--sync', window);
}

/**
 * A dialog on the screen of process `pid` that stands over its window
 * `owner` (WM_TRANSIENT_FOR): { window, title, type }, or null.
 */
export async function dialogOf(pid, owner) {
  for (const window of await searchWindows('--onlyvisible', '--pid', String(pid))) {
    try {
      const { stdout } = await exec('xprop', ['-id', window, 'WM_TRANSIENT_FOR', '_NET_WM_WINDOW_TYPE', '_NET_WM_NAME']);
      const over = /^WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/mu.exec(stdout)?.[1];
      if (over === undefined || Number(over) !== Number(owner)) continue;
      return {
        window,
        title: JSON.parse(/^_NET_WM_NAME\(UTF8_STRING\) = (".*")$/mu.exec(stdout)?.[1] ?? 'null'),
        type: /^_NET_WM_WINDOW_TYPE\(ATOM\) = (\S+)/mu.exec(stdout)?.[1] ?? null,
      };
    } catch {
      // The window went away while it was looked at.
    }
  }
  return null;
}

/** The program's icon in the tray host, or null. */
export async function trayIcon() {
  return (await searchWindows('--onlyvisible', '--name', TRAY_ICON_NAME))[0] ?? null;
}

/** A pop-up menu on the screen (the tray icon's, here), or null. */
export async function shownPopupMenu() {
  const { stdout } = await exec('xwininfo', ['-root', '-children']);
  for (const [, window] of stdout.matchAll(/^\s+(0x[0-9a-f]+)\s/gmu)) {
    try {
      if ((await mapState(window)) !== 'IsViewable') continue;
      const { stdout: type } = await exec('xprop', ['-id', window, '_NET_WM_WINDOW_TYPE']);
      if (type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU')) return window;
    } catch {
      // The window went away while it was looked at.
    }
  }
  return null;
}

/** Every Notify call the mock notification server has had, in order, with the id it gave. */
export async function notifications() {
  const { stdout } = await exec('/usr/bin/python3', [MOCK, 'calls']);
  return stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** The ids of the notifications the program has asked the mock notification server to close, in order. */
export async function closedNotifications() {
  const { stdout } = await exec('/usr/bin/python3', [MOCK, 'closes']);
  return stdout.split('\n').filter(Boolean).map(Number);
}

/** The person picks `action` of notification `id` ('default' is a click on the notification itself). */
export async function invokeNotification(id, action) {
  await exec('/usr/bin/python3', [MOCK, 'invoke', String(id), action]);
}

/** A plain window of another program, which takes the focus when activated; `close` ends it. */
export async function otherProgramWindow() {
  // Athena programs set no _NET_WM_PID; the window is found by its instance name.
  const child = execFile('xmessage', ['-name', 'quorvale-other', 'Another program']);
  const close = () => { if (child.exitCode === null) child.kill(); };
  try {
    const window = await until(async () => (await searchWindows('--onlyvisible', '--classname', '^quorvale-other$'))[0],
      { what: 'the other program\'s window' });
    return { window, close };
  } catch (error) {
    close();
    throw error;
  }
}
