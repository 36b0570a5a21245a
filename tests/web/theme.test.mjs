// SPDX-License-Identifier: MIT
// The theme preference in Chromium: read before the first paint, written only
// when the user changes a select, shared by every page of the origin (the
// application page and the landing page) through the storage event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chromiumOnTheFrontEnd, withoutController } from './support/browser.mjs';

const KEY = 'quorvale.chat.theme';

const env = chromiumOnTheFrontEnd();

// Counts every write to local storage, and notes the root's theme at the
// moment the style sheet's link enters the document (before any paint).
function watchPage() {
  window.__writes = [];
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function record(key, value) {
    window.__writes.push([key, String(value)]);
    return setItem.call(this, key, value);
  };
  new MutationObserver((changes, observer) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.nodeName === 'LINK' && node.rel === 'stylesheet') {
          window.__themeAtStyleSheet = document.documentElement.getAttribute('data-theme');
          observer.disconnect();
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

async function open(context, path) {
  const page = await context.newPage();
  await withoutController(page);
  await page.addInitScript(watchPage);
  await page.goto(`${env.site.origin}${path}`, { waitUntil: 'load' });
  return page;
}

async function themeOf(page) {
  return page.evaluate(() => ({
    root: document.documentElement.getAttribute('data-theme'),
    selects: [...document.querySelectorAll('[data-theme-select]')].map((select) => select.value),
  }));
}

async function withContext(body, options = {}) {
  const context = await env.browser.newContext(options);
  try {
    return await body(context);
  } finally {
    await context.close();
  }
}

test('with nothing stored the page is on system and writes nothing', () => withContext(async (context) => {
  const page = await open(context, '/');
  assert.deepEqual(await themeOf(page), { root: 'system', selects: ['system', 'system'] });
  assert.deepEqual(await page.evaluate(() => window.__writes), []);
  assert.equal(await page.evaluate(() => window.__themeAtStyleSheet), 'system');
}));

test('a stored choice is on the root before the style sheet, even against the system theme', () => withContext(async (context) => {
  const first = await open(context, '/');
  await first.evaluate((key) => localStorage.setItem(key, 'dark'), KEY);
  const page = await open(context, '/');
  assert.equal(await page.evaluate(() => window.__themeAtStyleSheet), 'dark');
  assert.deepEqual(await themeOf(page), { root: 'dark', selects: ['dark', 'dark'] });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).color), 'rgb(237, 232, 224)');
  assert.deepEqual(await page.evaluate(() => window.__writes), [], 'loading writes nothing');
}, { colorScheme: 'light' }));

test('values other than the three exact choices count as system and stay stored', async () => {
  for (const stored of ['Dark', '', 'auto', ' light']) {
    await withContext(async (context) => {
      const first = await open(context, '/');
      await first.evaluate(([key, value]) => localStorage.setItem(key, value), [KEY, stored]);
      const page = await open(context, '/landing.html');
      assert.deepEqual(await themeOf(page), { root: 'system', selects: ['system'] }, JSON.stringify(stored));
      assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), stored);
      assert.deepEqual(await page.evaluate(() => window.__writes), []);
    });
  }
});

test('a change writes once and moves every select of the page', () => withContext(async (context) => {
  const page = await open(context, '/');
  await page.selectOption('[aria-label="Demo theme"]', 'light', { force: true });
  assert.deepEqual(await themeOf(page), { root: 'light', selects: ['light', 'light'] });
  assert.deepEqual(await page.evaluate(() => window.__writes), [[KEY, 'light']]);
  await page.selectOption('.chat-header [data-theme-select]', 'dark', { force: true });
  assert.deepEqual(await themeOf(page), { root: 'dark', selects: ['dark', 'dark'] });
  assert.deepEqual(await page.evaluate(() => window.__writes), [[KEY, 'light'], [KEY, 'dark']]);
}));

test('the two pages of the origin follow each other through the storage event', () => withContext(async (context) => {
  const app = await open(context, '/');
  const landing = await open(context, '/landing.html');

  await landing.selectOption('[data-theme-select]', 'dark', { force: true });
  await app.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assert.deepEqual(await themeOf(app), { root: 'dark', selects: ['dark', 'dark'] });

  await app.selectOption('.chat-header [data-theme-select]', 'light', { force: true });
  await landing.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  assert.deepEqual(await themeOf(landing), { root: 'light', selects: ['light'] });

  // A removed key or a cleared storage takes the others back to system.
  await landing.evaluate((key) => localStorage.removeItem(key), KEY);
  await app.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'system');
  await app.selectOption('.chat-header [data-theme-select]', 'dark', { force: true });
  await landing.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  await app.evaluate(() => localStorage.clear());
  await landing.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'system');
  assert.deepEqual(await themeOf(landing), { root: 'system', selects: ['system'] });

  // An unrelated key changes nothing, and nobody writes an event back.
  await landing.selectOption('[data-theme-select]', 'light', { force: true });
  await app.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  await app.evaluate(() => {
    window.__seenOther = false;
    window.addEventListener('storage', (event) => { if (event.key === 'other') window.__seenOther = true; });
  });
  await landing.evaluate(() => localStorage.setItem('other', 'dark'));
  await app.waitForFunction(() => window.__seenOther);
  assert.equal((await themeOf(app)).root, 'light');
  assert.deepEqual(await app.evaluate(() => window.__writes), [[KEY, 'light'], [KEY, 'dark']]);
}));

test('with storage disabled the selects still switch the page, and a reload is back on system', () => withContext(async (context) => {
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
    });
  });
  const page = await open(context, '/');
  assert.deepEqual(await themeOf(page), { root: 'system', selects: ['system', 'system'] });
  await page.selectOption('.chat-header [data-theme-select]', 'dark', { force: true });
  assert.deepEqual(await themeOf(page), { root: 'dark', selects: ['dark', 'dark'] });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).color), 'rgb(237, 232, 224)');
  await page.reload({ waitUntil: 'load' });
  assert.deepEqual(await themeOf(page), { root: 'system', selects: ['system', 'system'] });
}));

test('the script defines no global name', () => withContext(async (context) => {
  const blank = await context.newPage();
  await blank.route('**/blank.html', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html>' }));
  await blank.goto(`${env.site.origin}/blank.html`);
  const baseline = await blank.evaluate(() => Object.keys(window));
  const page = await open(context, '/landing.html');
  // The test's own watch names start with "__".
  const added = await page.evaluate((known) => Object.keys(window).filter((name) => !name.startsWith('__') && !known.includes(name)), baseline);
  assert.deepEqual(added, []);
}));
