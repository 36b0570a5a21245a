// SPDX-License-Identifier: MIT
// Loads the application page in Chromium under the program's security policy
// and checks that its scripts load and run without a single violation, in a
// browser tab and with the desktop bridge in place.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { MESSAGE_CHANNEL, PAGE_SCRIPT } from './support/shell.mjs';
import { serveAssets } from './support/static-server.mjs';

const ROOT = fileURLToPath(new URL('../../assets', import.meta.url));
const MODULES = ['/app.mjs', '/transport.mjs', '/events.mjs', '/session-state.mjs', '/render.mjs', '/inbox-order.mjs'];

let browser;
let site;

before(async () => {
  site = await serveAssets(ROOT);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

// Violations are collected by a script that the driver injects, which the
// page's policy does not govern.
function watchViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

// The web view's message channel, answering every call with null (and
// listening with an id), under the program's own page script, which builds
// __SHELL__ on it before any page script runs, as in the desktop.
function installChannel(channel) {
  window.__calls = [];
  window.webkit = {
    messageHandlers: {
      [channel]: {
        postMessage: (body) => {
          const call = JSON.parse(body);
          window.__calls.push({ name: call.cmd, args: call.args });
          return Promise.resolve(call.cmd === 'event:listen' ? String(window.__calls.length) : 'null');
        },
      },
    },
  };
}
const desktopBridge = `(${installChannel})(${JSON.stringify(MESSAGE_CHANNEL)});\n${readFileSync(PAGE_SCRIPT, 'utf8')}`;

async function openPage({ desktop }) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  const loaded = new Map();
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('response', (response) => loaded.set(new URL(response.url()).pathname, response.status()));
  await page.addInitScript(watchViolations);
  // One script, so the channel exists before the page script looks for it.
  if (desktop) await page.addInitScript({ content: desktopBridge });
  const answer = await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  return { context, page, problems, loaded, answer };
}

async function assertLoadsCleanly({ page, problems, loaded, answer }, desktop) {
  assert.equal(answer.headers()['content-security-policy'], site.policy);
  for (const path of ['/theme.js', '/app.css', ...MODULES]) assert.equal(loaded.get(path), 200, `${path} loaded`);
  const exported = await page.evaluate(async () => {
    const transport = await import('/transport.mjs');
    const render = await import('/render.mjs');
    return { native: transport.native, pieces: render.segments('see https://a.example/ now').length };
  });
  assert.deepEqual(exported, { native: desktop, pieces: 3 });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(problems, []);
  const failed = [...loaded].filter(([, status]) => status !== 200);
  assert.deepEqual(failed, [], 'every file the page asked for was there');
  assert.equal(await page.isVisible('#boot'), true);
  assert.equal(await page.isVisible('#workspace'), false);
}

test('in a browser the page loads its scripts without a policy violation', async (t) => {
  const opened = await openPage({ desktop: false });
  const { context, page } = opened;
  try {
    await assertLoadsCleanly(opened, false);
    await t.test('the watch does see a violation, so its silence means something', async () => {
      await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.inlineRan = true;';
        document.body.append(script);
        document.body.setAttribute('style', 'color: red');
      });
      await page.waitForFunction(() => window.__violations.length >= 2);
      assert.equal(await page.evaluate(() => window.inlineRan), undefined);
    });
  } finally {
    await context.close();
  }
});

test('in the desktop the page loads cleanly and sends web links to the system browser', async (t) => {
  const opened = await openPage({ desktop: true });
  const { context, page } = opened;
  try {
    await assertLoadsCleanly(opened, true);
    await t.test('a click on the footer link', async () => {
      const address = page.url();
      await page.click('footer a');
      await page.waitForFunction(() => window.__calls.some((call) => call.name === 'open_link'));
      const calls = await page.evaluate(() => window.__calls);
      assert.deepEqual(calls, [{ name: 'open_link', args: { url: 'https://quorvale.com/' } }]);
      assert.equal(page.url(), address, 'the page stays where it is');
    });
    await t.test('Enter on the focused link and clicks with a modifier key go the same way', async () => {
      const address = page.url();
      // Seen after the document's listeners: whether the link's own action was cancelled.
      await page.evaluate(() => {
        window.__clicks = [];
        window.addEventListener('click', (event) => {
          window.__clicks.push({ prevented: event.defaultPrevented, ctrl: event.ctrlKey, shift: event.shiftKey });
        });
      });
      const gestures = [
        { run: () => page.focus('footer a').then(() => page.keyboard.press('Enter')), keys: { ctrl: false, shift: false } },
        { run: () => page.click('footer a', { modifiers: ['Control'] }), keys: { ctrl: true, shift: false } },
        { run: () => page.click('footer a', { modifiers: ['Shift'] }), keys: { ctrl: false, shift: true } },
      ];
      for (const [index, { run, keys }] of gestures.entries()) {
        await run();
        await page.waitForFunction((count) => window.__clicks.length > count, index);
        assert.deepEqual(await page.evaluate((at) => window.__clicks[at], index), { prevented: true, ...keys });
      }
      const opened = await page.evaluate(() => window.__calls.filter((call) => call.name === 'open_link').map((call) => call.args));
      assert.deepEqual(opened.slice(-3), Array(3).fill({ url: 'https://quorvale.com/' }));
      assert.equal(page.url(), address, 'the page stays where it is');
    });
  } finally {
    await context.close();
  }
});

// Each picture the page or its style sheet names must be a real picture that
// the browser decodes, drawn at the size the markup lays out for it.
const PICTURE_SIZES = {
  '/art/satin/logo.png': 256,
  '/art/satin/logo.webp': 256,
  '/art/satin/hero.webp': 768,
  '/art/satin/spiral.webp': 192,
  '/art/satin/eclipse.webp': 192,
  '/art/satin/chat.webp': 192,
  '/art/satin/invitation.webp': 192,
  '/art/satin/people.webp': 192,
  '/art/satin/signal.webp': 192,
};

test('every picture of the page decodes at its size', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(`${site.origin}/`, { waitUntil: 'load' });
    const named = await page.evaluate(() => [
      ...[...document.querySelectorAll('img[src]')].map((image) => image.getAttribute('src')),
      ...[...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')].map((link) => link.getAttribute('href')),
    ]);
    const paths = [...new Set([...named, '/art/satin/signal.webp'])].sort();
    assert.deepEqual(paths, Object.keys(PICTURE_SIZES).sort());
    const decoded = await page.evaluate(async (list) => Promise.all(list.map(async (path) => {
      const image = new Image();
      image.src = path;
      try {
        await image.decode();
        return [path, image.naturalWidth, image.naturalHeight];
      } catch {
        return [path, 0, 0];
      }
    })), paths);
    for (const [path, width, height] of decoded) {
      assert.deepEqual([width, height], [PICTURE_SIZES[path], PICTURE_SIZES[path]], `${path} decodes at its size`);
    }
  } finally {
    await context.close();
  }
});
