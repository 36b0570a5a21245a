// SPDX-License-Identifier: MIT
// The look in the program's own window (WebKitGTK): the page is styled under
// the program's policy without a refusal, the display font is in use, emoji
// draw, the window carries the class its desktop entry names, and pictures of
// every screen and dialog in both themes at three widths are kept as
// artefacts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { REACTIONS } from '../../assets/state.mjs';
import { blankTextsExpression } from '../web/support/glyphs.mjs';
import { STATES, stageExpression } from '../web/support/stage.mjs';
import { searchWindows } from './desktop.mjs';
import { PAGE_URL, PROGRAM, ProgramRun, startChatServer, until } from './support.mjs';

const run = promisify(execFile);
const OUT = process.env.QUORVALE_SCREENSHOTS ?? fileURLToPath(new URL('../../build/artefacts/screenshots/program', import.meta.url));
const WIDTHS = [1280, 760, 420];
const HEIGHT = 800;

let server;
let program;
let windowId;

before(async () => {
  server = await startChatServer();
  program = await ProgramRun.start(PROGRAM);
});

after(async () => {
  await program?.stop();
  await server?.stop();
});

const problems = () => program.consoleMessages().filter((m) => m.source === 'security' || m.level === 'error');

test('the page is styled under the program policy, with the display font in use', async () => {
  await program.inspector.send('Console.enable');
  await program.value('window.beforeReload = true');
  await program.value('location.reload()');
  await until(async () => (await program.value('typeof window.beforeReload === "undefined" && location.href + " " + document.readyState')) === `${PAGE_URL} complete`,
    { what: 'the reloaded page' });

  // The theme script ran first and the sheet's colour pairs resolve per theme.
  assert.equal(await program.value('document.documentElement.getAttribute("data-theme")'), 'system');
  const colours = await program.value(`(() => {
    const root = document.documentElement;
    const read = (theme) => { root.setAttribute('data-theme', theme); return getComputedStyle(document.body).color; };
    const got = [read('light'), read('dark')];
    root.setAttribute('data-theme', 'system');
    return got;
  })()`);
  assert.deepEqual(colours, ['rgb(38, 31, 24)', 'rgb(237, 232, 224)']);

  await program.value(stageExpression('sign-in'));
  const font = await program.value(`document.fonts.load('340 48px Fraunces').then((faces) => ({
    faces: faces.map((face) => face.family + ' ' + face.status),
    check: document.fonts.check('340 48px Fraunces'),
    heading: getComputedStyle(document.querySelector('#desktop-signin h1')).fontFamily,
  }))`);
  assert.deepEqual(font.faces, ['Fraunces loaded']);
  assert.equal(font.check, true);
  assert.match(font.heading, /^Fraunces,/u);
  // The icon masks and the status mark load from the own origin too.
  const pictures = await program.value(`Promise.all(['/icons/fluent/pin-20-regular.svg', '/icons/fluent/pin-20-filled.svg',
    '/icons/fluent/reorder-20-regular.svg', '/art/satin/signal.webp'].map((src) => {
      const image = new Image();
      image.src = src;
      return image.decode().then(() => image.naturalWidth, () => 0);
    }))`);
  assert.deepEqual(pictures, [20, 20, 20, 192]);
  assert.deepEqual(problems(), []);
});

test('the reactions and emoji in messages draw in the program\'s web view', async () => {
  await program.value(stageExpression('conversation'));
  for (const selector of ['.reaction', '.message-body']) {
    assert.deepEqual(await program.value(blankTextsExpression(selector, [...REACTIONS, '🙂', '🚀'])), [], `blank in the font of ${selector}`);
  }
});

test('the window carries the class that its desktop entry names', async () => {
  const ids = await searchWindows('--classname', '^quorvale-chat$');
  assert.ok(ids.length >= 1, 'a window of class quorvale-chat');
  // The main window is the one showing the page.
  const titled = [];
  for (const id of ids) {
    const { stdout: name } = await run('xdotool', ['getwindowname', id]);
    if (name.trim() === 'Quorvale Chat') titled.push(id);
  }
  assert.equal(titled.length, 1, 'one window titled "Quorvale Chat"');
  windowId = titled[0];
});

async function snapshot(file) {
  const size = await program.value('[innerWidth, innerHeight]');
  const { dataURL } = await program.inspector.send('Page.snapshotRect',
    { x: 0, y: 0, width: size[0], height: size[1], coordinateSystem: 'Viewport' });
  const bytes = Buffer.from(dataURL.replace(/^data:image\/png;base64,/u, ''), 'base64');
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  await writeFile(file, bytes);
}

test('pictures of every state in both themes at three widths', async () => {
  assert.ok(windowId, 'the main window was found');
  await mkdir(OUT, { recursive: true });
  for (const width of WIDTHS) {
    await run('xdotool', ['windowsize', windowId, String(width), String(HEIGHT)]);
    await until(async () => (await program.value('innerWidth')) === width, { what: `the page at ${width}px` });
    for (const theme of ['light', 'dark']) {
      await program.value(`document.documentElement.setAttribute('data-theme', ${JSON.stringify(theme)})`);
      for (const state of STATES) {
        await program.value(stageExpression(state));
        await program.value(`Promise.all([document.fonts.ready, ...[...document.images].filter((i) => i.checkVisibility()).map((i) => i.decode().catch(() => {}))])`);
        const fits = await program.value('document.documentElement.scrollWidth <= innerWidth');
        assert.equal(fits, true, `${state} in ${theme} at ${width}px scrolls sideways`);
        await snapshot(path.join(OUT, `${state}-${theme}-${width}.png`));
      }
    }
  }
  assert.deepEqual(problems(), []);
});
