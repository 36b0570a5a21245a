// SPDX-License-Identifier: MIT
// Loads the application page in Chromium under the program's security policy
// and checks that its scripts load and run without a single violation, in a
// browser tab and with the desktop bridge in place.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';
import { readFileSync } from 'node:fs';
import { MESSAGE_CHANNEL, PAGE_SCRIPT } from './support/shell.mjs';
import { serveAssets } from './support/static-server.mjs';

const ROOT = fileURLToPath(new URL('../../assets', import.meta.url));
const MODULES = ['/app.mjs', '/transport.mjs', '/page-commands.mjs', '/events.mjs', '/session-state.mjs', '/render.mjs', '/inbox-order.mjs',
  '/api.mjs', '/state.mjs', '/page-elements.mjs', '/draft.mjs', '/inbox.mjs', '/refresh.mjs', '/timeline.mjs',
  '/desktop-login.mjs', '/user-actions.mjs', '/composer.mjs', '/message-actions.mjs', '/people.mjs', '/invitations.mjs'];
// Nobody is signed in: the page shows the sign-in screen of its setting.
const SIGNED_OUT = { status: 401, json: { error: 'Sign in again.' } };

let browser;
// The page as the program serves it, and as the chat server serves it to browsers.
let site;
let served;

before(async () => {
  site = await serveAssets(ROOT);
  served = await serveAssets(ROOT, { answers: { '/api/me': SIGNED_OUT, '/auth/mode': { status: 200, json: { local: true } } }, connect: "'self'" });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  site?.server.close();
  served?.server.close();
});

// Violations are collected by a script that the driver injects, which the
// page's policy does not govern.
function watchViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

// The web view's message channel under the program's own page script, which
// builds __SHELL__ on it before any page script runs, as in the desktop.
// Answers are JSON texts: nothing is stored to resume with, the account
// question is answered 401, sign-in is refused, listening gets an id, and
// every other call null. A refusal carries its JSON text as the message.
function installChannel(channel) {
  window.__calls = [];
  const answers = {
    resume: false,
    request: { status: 401, body: '{"error":"Sign in again."}', headers: {} },
  };
  window.webkit = {
    messageHandlers: {
      [channel]: {
        postMessage: (body) => {
          const call = JSON.parse(body);
          window.__calls.push({ name: call.cmd, args: call.args });
          if (call.cmd === 'login') return Promise.reject(new Error(JSON.stringify('Sign-in timed out. Click Sign in to try again.')));
          if (call.cmd === 'event:listen') return Promise.resolve(String(window.__calls.length));
          return Promise.resolve(JSON.stringify(answers[call.cmd] ?? null));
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
    // The browser logs the signed-out answer to the account question; that
    // 401 is what the page expects here.
    const signedOut = message.text().includes('status of 401') && new URL(message.location().url).pathname === '/api/me';
    if (message.type() === 'error' && !signedOut) problems.push(`console: ${message.text()}`);
  });
  page.on('response', (response) => loaded.set(new URL(response.url()).pathname, response.status()));
  await page.addInitScript(watchViolations);
  // One script, so the channel exists before the page script looks for it.
  if (desktop) await page.addInitScript({ content: desktopBridge });
  const origin = desktop ? site : served;
  const answer = await page.goto(`${origin.origin}/`, { waitUntil: 'load' });
  return { context, page, problems, loaded, answer, policy: origin.policy };
}

async function assertLoadsCleanly({ page, problems, loaded, answer, policy }, desktop) {
  assert.equal(answer.headers()['content-security-policy'], policy);
  for (const path of ['/theme.js', '/app.css', ...MODULES]) assert.equal(loaded.get(path), 200, `${path} loaded`);
  const exported = await page.evaluate(async () => {
    const transport = await import('/transport.mjs');
    const render = await import('/render.mjs');
    return { native: transport.native, pieces: render.segments('see https://a.example/ now').length };
  });
  assert.deepEqual(exported, { native: desktop, pieces: 3 });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(problems, []);
  const failed = [...loaded].filter(([path, status]) => status !== 200 && !(path === '/api/me' && status === 401));
  assert.deepEqual(failed, [], 'every file the page asked for was there');
  await page.waitForSelector('#boot', { state: 'hidden' });
  assert.equal(await page.isVisible(desktop ? '#desktop-signin' : '#demo'), true);
  assert.equal(await page.isVisible(desktop ? '#demo' : '#desktop-signin'), false);
  assert.equal(await page.isVisible('#workspace'), false);
  if (desktop) {
    // Start-up listens for the program's notification clicks, resumes, then
    // asks for the account through the shell.
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls, [{ name: 'event:listen', args: { event: 'open-conversation' } }, { name: 'resume', args: {} }, { name: 'request', args: { path: '/api/me', method: 'GET', body: null, headers: {} } }]);
  }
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
    await t.test('the sign-in button asks the program and shows its refusal', async () => {
      await page.click('#desktop-signin-button');
      await page.waitForFunction(() => document.getElementById('desktop-signin-status').textContent
        === 'Sign-in timed out. Click Sign in to try again.');
      assert.equal(await page.isEnabled('#desktop-signin-button'), true);
      assert.deepEqual(await page.evaluate(() => window.__calls.at(-1)), { name: 'login', args: {} });
    });
    await t.test('a click on the footer link', async () => {
      const address = page.url();
      await page.evaluate(() => { window.__calls.length = 0; });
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
    await t.test('a middle click goes the same way', async () => {
      const address = page.url();
      const before = await page.evaluate(() => window.__calls.filter((call) => call.name === 'open_link').length);
      await page.click('footer a', { button: 'middle' });
      await page.waitForFunction((count) => window.__calls.filter((call) => call.name === 'open_link').length > count, before);
      assert.equal(page.url(), address, 'the page stays where it is');
      assert.equal(context.pages().length, 1, 'no new window opened');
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
