// SPDX-License-Identifier: MIT
// Installs the built program into a fresh prefix and checks that the desktop
// finds it: the launcher entry and the software-centre description pass the
// desktop's validators, and each names what was installed beside it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, constants, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const ID = 'io.quorvale.chat';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

let prefix;

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(relative(prefix, join(entry.parentPath ?? entry.path, entry.name)));
  }
  return out.sort();
}

function desktopEntry(text) {
  const lines = text.split('\n').filter((line) => line && !line.startsWith('#'));
  assert.equal(lines[0], '[Desktop Entry]');
  return Object.fromEntries(lines.slice(1).map((line) => line.split(/=(.*)/su).slice(0, 2)));
}

before(async () => {
  assert.ok(process.env.QUORVALE_CMAKE && process.env.QUORVALE_BUILD_DIR, 'QUORVALE_CMAKE and QUORVALE_BUILD_DIR name cmake and the build');
  prefix = await mkdtemp(join(tmpdir(), 'quorvale-install-'));
  await run(process.env.QUORVALE_CMAKE, ['--install', process.env.QUORVALE_BUILD_DIR, '--prefix', prefix]);
});

after(async () => {
  if (prefix) await rm(prefix, { recursive: true, force: true });
});

test('the program, its entry, its icons and its description go to the usual places', async () => {
  assert.deepEqual(await filesUnder(prefix), [
    'bin/quorvale-chat',
    `share/applications/${ID}.desktop`,
    ...ICON_SIZES.map((size) => `share/icons/hicolor/${size}x${size}/apps/${ID}.png`).sort(),
    `share/metainfo/${ID}.metainfo.xml`,
  ].sort());
  await access(join(prefix, 'bin/quorvale-chat'), constants.X_OK);
});

test('each icon is a PNG of the size its folder names', async () => {
  for (const size of ICON_SIZES) {
    const bytes = await readFile(join(prefix, `share/icons/hicolor/${size}x${size}/apps/${ID}.png`));
    assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [size, size], `${size}px icon`);
  }
});

test('the desktop entry validates and names the installed program and icon', async () => {
  const file = join(prefix, `share/applications/${ID}.desktop`);
  const { stdout, stderr } = await run('desktop-file-validate', [file]);
  assert.equal(stdout + stderr, '', 'no hints or warnings either');
  const entry = desktopEntry(await readFile(file, 'utf8'));
  assert.equal(entry.Type, 'Application');
  assert.equal(entry.Name, 'Quorvale Chat');
  assert.equal(entry.Exec, 'quorvale-chat');
  assert.equal(entry.Icon, ID);
  assert.equal(entry.Terminal, 'false');
  assert.match(entry.Categories, /(^|;)InstantMessaging;/u);
  // The window's class is the program's name, so the desktop ties its window to this entry.
  assert.equal(entry.StartupWMClass, 'quorvale-chat');
});

test('the AppStream description validates and launches this entry', async () => {
  const file = join(prefix, `share/metainfo/${ID}.metainfo.xml`);
  const { stdout } = await run('appstreamcli', ['validate', '--pedantic', '--no-net', file]);
  assert.match(stdout, /Validation was successful/u);
  const xml = await readFile(file, 'utf8');
  const only = (tag) => {
    const found = [...xml.matchAll(new RegExp(`<${tag}[^>]*>([^<]*)</${tag}>`, 'gu'))].map((m) => m[1]);
    assert.equal(found.length, 1, `one <${tag}>`);
    return found[0];
  };
  assert.equal(only('id'), ID);
  assert.equal(only('name'), 'Quorvale Chat');
  assert.equal(only('launchable'), `${ID}.desktop`);
  assert.equal(only('binary'), 'quorvale-chat');
  assert.match(xml, /<release version="0\.4\.0"/u);
});

test('a validator failure would be seen: a broken entry is refused', async () => {
  const broken = join(prefix, 'broken.desktop');
  const text = (await readFile(join(prefix, `share/applications/${ID}.desktop`), 'utf8')).replace(/^Type=.*\n/mu, '');
  await writeFile(broken, text);
  await assert.rejects(run('desktop-file-validate', [broken]));
});
