// SPDX-License-Identifier: MIT
// Installs the built program into a fresh prefix and checks that the desktop
// finds it: the launcher entry and the software-centre description pass the
// desktop's validators, and each names what was installed beside it. The
// installed program carries the usual distribution hardening.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, constants, mkdtemp, open, readFile, readdir, rm, writeFile } from 'node:fs/promises';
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

async function readelf(...args) {
  const { stdout } = await run('readelf', ['-W', ...args], { maxBuffer: 1 << 28 });
  return stdout;
}

test('the installed program is position-independent, with its relocations read-only from the start', async () => {
  const program = join(prefix, 'bin/quorvale-chat');
  assert.match(await readelf('-h', program), /^\s*Type:\s+DYN\b/mu, 'a position-independent executable');
  const dynamic = await readelf('-d', program);
  assert.match(dynamic, /\(FLAGS_1\)\s+Flags:.*\bPIE\b/u);
  // Every relocation resolved before main (-z now), so that the tables
  // made read-only after them (-z relro) hold all of them.
  assert.match(dynamic, /\(FLAGS_1\)\s+Flags:.*\bNOW\b/u);
  assert.match(dynamic, /\(FLAGS\)\s+.*\bBIND_NOW\b/u);
  assert.match(await readelf('-l', program), /^\s*GNU_RELRO\s/mu);
});

test('its stack frames carry canaries and its string and memory functions are checked', async () => {
  const imported = [...(await readelf('--dyn-syms', join(prefix, 'bin/quorvale-chat'))).matchAll(/\sUND\s+([^\s@]+)/gu)].map((m) => m[1]);
  assert.ok(imported.includes('__stack_chk_fail'), 'a failed canary ends the program (-fstack-protector-strong)');
  const checked = imported.filter((name) => /^__\w+_chk$/u.test(name) && name !== '__stack_chk_fail');
  assert.ok(checked.length > 0, `the C library's checked functions are called (_FORTIFY_SOURCE): ${imported.join(' ')}`);
  // The stack-clash probes (-fstack-clash-protection) are ordinary
  // instructions in large frames; no mark in the file tells of them.
});

// The start files of the C library, which every program links: Debian 12's
// carry no control-flow marks, so no program linked there can carry them.
async function startFilesMarked() {
  const compiler = process.env.QUORVALE_CC;
  assert.ok(compiler, 'QUORVALE_CC names the compiler of the build');
  for (const file of ['Scrt1.o', 'crti.o', 'crtn.o']) {
    const { stdout } = await run(compiler, [`-print-file-name=${file}`]);
    if (!/x86 feature: IBT, SHSTK/u.test(await readelf('-n', stdout.trim()))) return false;
  }
  return true;
}

test('its functions are marked for control-flow protection', { skip: process.arch === 'x64' ? false : 'x86 only' }, async () => {
  const program = join(prefix, 'bin/quorvale-chat');
  // Every function that can be called from elsewhere begins with endbr64,
  // the only target an indirect branch may land on (-fcf-protection); only
  // the C library's own _start does not.
  const sections = new Map();
  for (const m of (await readelf('-S', program)).matchAll(/^\s*\[\s*(\d+)\]\s+\S+\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)/gmu)) {
    sections.set(m[1], BigInt(`0x${m[3]}`) - BigInt(`0x${m[2]}`));
  }
  const file = await open(program);
  const unmarked = new Set();
  let functions = 0;
  try {
    for (const line of (await readelf('-s', program)).split('\n')) {
      const [, value, size, type, bind, , section, name] = line.trim().split(/\s+/u);
      if (type !== 'FUNC' || !['GLOBAL', 'WEAK'].includes(bind) || !sections.has(section) || size === '0' || name === '_start') continue;
      const { buffer } = await file.read(Buffer.alloc(4), 0, 4, Number(BigInt(`0x${value}`) + sections.get(section)));
      functions += 1;
      if (buffer.toString('hex') !== 'f30f1efa') unmarked.add(name);
    }
  } finally {
    await file.close();
  }
  assert.ok(functions > 1000, `the program's function symbols are there (${functions})`);
  assert.deepEqual([...unmarked].slice(0, 20), [], 'functions without endbr64');
  // The objects' marks (indirect-branch tracking, shadow stack) reach the
  // program only where every object linked carries them, the C library's
  // start files too.
  const note = await readelf('-n', program);
  if (await startFilesMarked()) assert.match(note, /x86 feature: IBT, SHSTK/u);
});

test('a validator failure would be seen: a broken entry is refused', async () => {
  const broken = join(prefix, 'broken.desktop');
  const text = (await readFile(join(prefix, `share/applications/${ID}.desktop`), 'utf8')).replace(/^Type=.*\n/mu, '');
  await writeFile(broken, text);
  await assert.rejects(run('desktop-file-validate', [broken]));
});
