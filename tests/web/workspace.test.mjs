// SPDX-License-Identifier: MIT
// The browser version of the page against the fake chat server, in Chromium:
// signing in, the inbox with its order and pins, unread counts and read
// marks, older pages, search, the title count, live messages and the end of
// a session. One server and one browser serve every case; each case starts
// from the seeded data in a fresh browser context.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium } from '../support/chromium.mjs';
import { makeTestCa, startServer } from '../server/client.mjs';
import { until } from '../support/until.mjs';

const ALEX = 'alex@quorvale.example';
const JULES = 'jules@quorvale.example';
const SAM = 'sam@quorvale.example';
const PRIYA = 'priya@quorvale.example';
const ARTEFACTS = process.env.QUORVALE_ARTEFACTS_DIR ?? path.join(tmpdir(), 'quorvale-web-artefacts');
const WIDE = { width: 1100, height: 760 };
const NARROW = { width: 500, height: 700 };

let pki;
let server;
let browser;
let context;
let page;

before(async () => {
  pki = await mkdtemp(path.join(tmpdir(), 'quorvale-web-'));
  server = await startServer({ tls: await makeTestCa(pki) });
  browser = await launchChromium();
  await mkdir(ARTEFACTS, { recursive: true });
});

after(async () => {
  await context?.close();
  await browser?.close();
  await server?.stop();
  if (pki) await rm(pki, { recursive: true, force: true });
});

// Every case gets the seeded data and a browser that has never been here.
beforeEach(async () => {
  await context?.close();
  await server.control.reset();
  context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: WIDE });
  // The history scrolls in its own box, as the style sheet lays it out.
  await context.addInitScript(() => {
    document.addEventListener('DOMContentLoaded', () => {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync('#timeline { height: 320px; overflow-y: auto; }');
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    });
  });
  page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
});

// Signs in as `email` the quick way: a session cookie made by the server.
async function openSignedIn(email = ALEX) {
  const { cookie } = await server.control.createSession(email);
  const [name, value] = cookie.split(';')[0].split('=');
  await context.addCookies([{ name, value, url: server.origin, secure: true, httpOnly: true }]);
  await page.goto(`${server.origin}/`);
  await workspaceReady();
}

async function workspaceReady() {
  await page.waitForSelector('#workspace:not([hidden])');
  await page.waitForSelector('#boot', { state: 'hidden' });
  await page.waitForSelector('#messages article, #messages .empty');
}

// The inbox as drawn: conversation ids in order, with pins and badges.
function inboxRows() {
  return page.$$eval('#conversations .conversation', (rows) => rows.map((row) => ({
    id: row.dataset.row,
    pinned: row.classList.contains('pinned'),
    badge: row.querySelector('.badge')?.textContent ?? null,
  })));
}

const rowIds = async () => (await inboxRows()).map((row) => row.id);

async function serverConversations(email = ALEX) {
  const client = server.client();
  await client.signInDemo(email.split('@')[0]);
  return (await client.request('/api/conversations')).json();
}

const messageTexts = () => page.$$eval('#messages .message-body', (bodies) => bodies.map((b) => b.textContent));

// Makes the page refresh as it does when the window gains the focus.
const focusWindow = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));

async function lastSeq() {
  return (await server.control.requests()).reduce((top, r) => Math.max(top, r.seq), 0);
}

// The page as it is while its window is hidden in the tray: the document
// says it is hidden, and each change is announced as the platform does.
const setHidden = (hidden) => page.evaluate((flag) => {
  for (const [name, value] of [['hidden', flag], ['visibilityState', flag ? 'hidden' : 'visible']]) {
    Object.defineProperty(document, name, { configurable: true, get: () => value });
  }
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// Posts `count` messages as `author`, one after another: "Burst 1", "Burst 2", ...
async function burst(conversation, author, count) {
  const bodies = [];
  for (let n = 1; n <= count; n += 1) {
    bodies.push(`Burst ${n}`);
    await server.control.postMessage({ conversation, author, body: `Burst ${n}` });
  }
  return bodies;
}

const newestShown = (body) => page.waitForFunction((text) => [...document.querySelectorAll('#messages .message-body')].at(-1)?.textContent === text, body);

// The timeline's scroll state: where it stands, whether it is at the end
// (within the page's 60 px), and the first message row's place in the view.
const scrollState = () => page.evaluate(() => {
  const timeline = document.getElementById('timeline');
  const first = document.querySelector('#messages article');
  return {
    top: timeline.scrollTop,
    atEnd: timeline.scrollHeight - timeline.scrollTop - timeline.clientHeight < 60,
    firstRow: first.getBoundingClientRect().top - timeline.getBoundingClientRect().top,
  };
});

// Holds the page's next request for an older page of c4 until the test lets
// it go (`held.route.continue()`).
async function holdNextOlderPage() {
  const held = { route: null };
  await page.route(/\/api\/conversations\/c4\/messages\?before=/u, (route) => { held.route = route; }, { times: 1 });
  return held;
}

// The message id of the first row, as its reaction buttons carry it.
const firstRowId = () => page.$eval('#messages article .reaction', (b) => Number(b.dataset.action.split('-')[0]));

test('signing in with a demo person opens the workspace at the newest message', async () => {
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('#demo:not([hidden])');
  assert.equal(await page.isVisible('#boot'), false);
  assert.deepEqual(await page.$$eval('#demo-people button', (buttons) => buttons.map((b) => [b.textContent, b.className, b.type])),
    [['Continue as alex', 'primary', 'button'], ['Continue as jules', 'primary', 'button'], ['Continue as sam', 'primary', 'button']]);
  await page.screenshot({ path: path.join(ARTEFACTS, 'sign-in-1100x760.png') });
  await page.setViewportSize(NARROW);
  await page.screenshot({ path: path.join(ARTEFACTS, 'sign-in-500x700.png') });
  await page.setViewportSize(WIDE);

  await page.click('text=Continue as jules');
  await workspaceReady();
  assert.equal(await page.textContent('#profile'), 'Jules Carter');
  assert.equal(await page.isVisible('#local-label'), true);
  assert.equal(await page.isVisible('#demo'), false);
  // The first conversation of the inbox opens, with its header.
  const [first] = await serverConversations(JULES);
  assert.equal((await rowIds())[0], first.id);
  assert.equal(await page.textContent('#conversation-title'), first.peer.nickname);
  assert.equal(await page.getAttribute('#conversation-title', 'title'), first.peer.email);
  assert.equal(await page.textContent('#conversation-subtitle'), 'Just the two of you');
  assert.equal(await page.textContent('#peer-avatar'), first.peer.nickname.slice(0, 2).toUpperCase());
  assert.equal(await page.isVisible('#welcome'), false);
  // Live updates start: the stream's opening packet turns the status to Live.
  await page.waitForFunction(() => document.getElementById('connection-status').textContent === 'Live');
  // Start-up puts the focus into the composer once.
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'draft');
  assert.deepEqual(page.problems, []);
});

test('the timeline shows links, reactions, edits and deletions as the server gave them', async () => {
  await openSignedIn(ALEX);
  assert.equal(await page.getAttribute('.conversation.selected', 'data-row'), 'c1');
  const texts = await messageTexts();
  assert.ok(texts.includes('Message deleted'));
  const link = await page.$eval('#messages a', (a) => ({ href: a.href, target: a.target, rel: a.rel, text: a.textContent }));
  assert.deepEqual(link, { href: 'https://intranet.quorvale.example/reviews/42', target: '_blank', rel: 'noopener noreferrer',
    text: 'https://intranet.quorvale.example/reviews/42' });
  const deleted = await page.$eval('.message-body.muted', (body) => {
    const row = body.closest('article');
    return { actions: row.querySelector('.message-actions') !== null, edited: row.querySelector('.message-meta span') !== null };
  });
  assert.deepEqual(deleted, { actions: false, edited: false });
  const edited = await page.$$eval('#messages article', (rows) => rows
    .filter((row) => row.querySelector('.message-meta span')?.textContent === 'edited')
    .map((row) => ({ own: row.classList.contains('own'), body: row.querySelector('.message-body').textContent,
      buttons: [...row.querySelectorAll('.message-actions .small')].map((b) => b.textContent) })));
  assert.deepEqual(edited, [{ own: true, body: 'I pushed the new colour tokens.', buttons: ['Edit', 'Delete'] }]);
  // Reactions: the user's own choice is pressed; a reaction nobody chose is bare.
  const party = await page.$$eval('#messages .reaction', (buttons) => buttons.map((b) => ({
    text: b.textContent, className: b.className, label: b.getAttribute('aria-label'), pressed: b.getAttribute('aria-pressed'),
  })));
  assert.ok(party.some((r) => r.text === '🎉 2' && r.className === 'reaction active' && r.label === '🎉 reaction, 2' && r.pressed === 'true'));
  assert.ok(party.some((r) => r.text === '👀' && r.className === 'reaction' && r.label === '👀 reaction' && r.pressed === 'false'));
  const stamp = await page.$eval('#messages time', (time) => ({ text: time.textContent, iso: time.dateTime }));
  assert.match(stamp.iso, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/u);
  assert.ok(stamp.text.length > 0);
  await page.screenshot({ path: path.join(ARTEFACTS, 'workspace-1100x760.png') });
  await page.setViewportSize(NARROW);
  await page.screenshot({ path: path.join(ARTEFACTS, 'workspace-500x700.png') });
  // The narrow drawer opens from the menu button and closes on a selection.
  await page.evaluate(() => document.getElementById('menu').click());
  assert.equal(await page.getAttribute('#menu', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.getElementById('rail').classList.contains('open')), true);
  await page.evaluate(() => document.querySelector('[data-conversation="c2"]').click());
  await page.waitForFunction(() => document.getElementById('conversation-title').textContent === 'Sam Okafor');
  assert.equal(await page.getAttribute('#menu', 'aria-expanded'), 'false');
  assert.equal(await page.evaluate(() => document.getElementById('rail').classList.contains('open')), false);
  assert.deepEqual(page.problems, []);
});

test('unread counts, read marks and the title count follow the server', async () => {
  const since = await lastSeq();
  await openSignedIn(ALEX);
  const listed = await serverConversations(ALEX);
  const unread = (list) => list.reduce((sum, c) => sum + c.unread, 0);
  // The open conversation was read at the bottom; the list drawn before that
  // still counted it.
  const [mark] = await server.control.waitForRequests({ method: 'PUT', path: '/api/conversations/c1/read', since });
  const c1 = (await (await page.request.get(`${server.origin}/api/conversations/c1/messages`)).json());
  assert.deepEqual(JSON.parse(mark.body), { id: c1.at(-1).id });
  assert.equal(listed.find((c) => c.id === 'c1').unread, 0);
  const sam = listed.find((c) => c.id === 'c2');
  assert.equal(sam.unread, 1);
  const row = await page.$eval('[data-conversation="c2"]', (open) => ({ label: open.getAttribute('aria-label'), badge: open.querySelector('.badge')?.textContent }));
  assert.deepEqual(row, { label: 'Sam Okafor, 1 unread messages', badge: '1' });
  assert.equal(await page.getAttribute('[data-conversation="c6"]', 'aria-label'), 'Tomás Novák');

  await focusWindow();
  await page.waitForFunction((n) => document.title === `(${n}) Quorvale Chat`, unread(listed));
  assert.equal((await inboxRows()).find((r) => r.id === 'c1').badge, null);

  // Opening the other unread conversations marks each read; the title empties.
  for (const id of ['c2', 'c4']) {
    await page.click(`[data-conversation="${id}"]`);
    await server.control.waitForRequests({ method: 'PUT', path: `/api/conversations/${id}/read`, since });
  }
  await focusWindow();
  await page.waitForFunction(() => document.title === 'Quorvale Chat');
  assert.deepEqual((await inboxRows()).map((r) => r.badge), [null, null, null, null]);
  // A mark already sent is not sent again.
  const marks = await server.control.count({ method: 'PUT', prefix: '/api/conversations/', since });
  await focusWindow();
  await page.waitForFunction(() => document.getElementById('status').textContent === '');
  await server.control.waitForRequests({ path: '/api/conversations/c4/messages', since }, 3);
  assert.equal(await server.control.count({ method: 'PUT', prefix: '/api/conversations/', since }), marks);
});

test('older pages load above the newest fifty and keep the view in place', async () => {
  await openSignedIn(ALEX);
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  assert.equal(await page.isVisible('#older'), true);
  assert.equal(await page.isVisible('#jump'), false);
  const firstShown = (await messageTexts())[0];
  assert.equal(firstShown, 'Release checklist item 23: can you confirm?');
  const since = await lastSeq();
  await page.click('#older');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 72);
  // A refresh may fetch the newest page meanwhile (the read mark's own live
  // event asks for one): the older page is the call that names a `before`.
  const calls = await server.control.requests({ path: '/api/conversations/c4/messages', since });
  const older = calls.filter((call) => call.query.startsWith('before='));
  const c4 = await (await page.request.get(`${server.origin}/api/conversations/c4/messages`)).json();
  assert.deepEqual(older.map((call) => call.query), [`before=${c4[0].id}`], JSON.stringify(calls));
  assert.equal((await messageTexts())[0], 'Release checklist item 1: can you confirm?');
  // The last page was short: no older ones remain.
  assert.equal(await page.isVisible('#older'), false);
  // The message that was first before is still where the user looked.
  const where = await page.evaluate(() => {
    const timeline = document.getElementById('timeline');
    const row = [...document.querySelectorAll('#messages article')][22];
    return { rowTop: row.getBoundingClientRect().top - timeline.getBoundingClientRect().top, scrolled: timeline.scrollTop };
  });
  assert.ok(where.scrolled > 0 && where.rowTop > -5, JSON.stringify(where));
  // Scrolled away from the end, the jump button offers the way back.
  await page.evaluate(() => { document.getElementById('timeline').scrollTop = 0; });
  await page.waitForSelector('#jump:not([hidden])');
  await page.click('#jump');
  await page.waitForSelector('#jump', { state: 'hidden' });
  // A refresh keeps the older page.
  await focusWindow();
  await server.control.waitForRequests({ path: '/api/conversations/c4/messages', since }, 2);
  await page.waitForFunction(() => document.getElementById('status').textContent === '' && document.querySelectorAll('#messages article').length === 72);
});

test('120 messages that arrive while the page is hidden all show, in order, once it is shown', async () => {
  await openSignedIn(ALEX);
  // At the newest message of a short conversation: the page stays at the newest.
  const c1 = await messageTexts();
  await setHidden(true);
  const sent = await burst('c1', JULES, 120);
  await setHidden(false);
  await newestShown('Burst 120');
  assert.deepEqual(await messageTexts(), [...c1, ...sent]);
  assert.equal((await scrollState()).atEnd, true);
  assert.equal(await page.isVisible('#jump'), false);
  // The whole conversation is loaded: nothing older is offered.
  assert.equal(await page.isVisible('#older'), false);

  // Reading the oldest messages of a long conversation: they stay in view,
  // and the jump button offers the way to the newest.
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  await page.click('#older');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 72);
  const c4 = await messageTexts();
  await page.evaluate(() => { document.getElementById('timeline').scrollTop = 0; });
  await page.waitForSelector('#jump:not([hidden])');
  const reading = await scrollState();
  await setHidden(true);
  const more = await burst('c4', PRIYA, 120);
  await setHidden(false);
  await newestShown('Burst 120');
  assert.deepEqual(await messageTexts(), [...c4, ...more]);
  assert.deepEqual(await scrollState(), reading);
  assert.equal(await page.isVisible('#jump'), true);
  assert.equal(await page.textContent('#status'), '');
  assert.deepEqual(page.problems, []);
});

test('a refresh whose older page fails applies nothing of it, and the next one fills the gap', async () => {
  await openSignedIn(ALEX);
  const c1 = await messageTexts();
  await setHidden(true);
  const sent = await burst('c1', JULES, 70);
  // The newest page comes; every page after it fails.
  await server.control.rule({ method: 'GET', path: '/api/conversations/c1/messages', action: 'pass' });
  await server.control.rule({ method: 'GET', path: '/api/conversations/c1/messages', status: 503, times: null });
  await setHidden(false);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection interrupted. Injected failure (status 503).');
  assert.deepEqual(await messageTexts(), c1);
  await server.control.clearRules();
  await focusWindow();
  await newestShown('Burst 70');
  assert.deepEqual(await messageTexts(), [...c1, ...sent]);
  assert.equal(await page.textContent('#status'), '');
});

test('a gap longer than a refresh follows back is replaced by the newest messages, and older pages reach the rest', async () => {
  await openSignedIn(ALEX);
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  const c4 = await messageTexts();
  // An older page asked for before the gap, whose answer comes only after the
  // newest messages replaced the loaded ones: it must not join them.
  const late = await holdNextOlderPage();
  await page.click('#older');
  await until(() => late.route, { what: 'the older page asked for' });
  assert.notEqual((await scrollState()).atEnd, true);
  await setHidden(true);
  const sent = await burst('c4', PRIYA, 600);
  await setHidden(false);
  await newestShown('Burst 600');
  // The newest page and the ten before it; the user was up at the button,
  // but what was on screen is gone, so the timeline opens at the newest.
  assert.deepEqual(await messageTexts(), sent.slice(50));
  assert.equal((await scrollState()).atEnd, true);
  assert.equal(await page.isVisible('#jump'), false);
  assert.equal(await page.isVisible('#older'), true);

  // Once the late page is dealt with, a click asks for the page before the
  // first message shown. Until then clicks are ignored, and so they are while
  // that page is held.
  const first = await firstRowId();
  const next = await holdNextOlderPage();
  await late.route.continue();
  await until(async () => {
    if (!next.route) await page.evaluate(() => document.getElementById('older').click());
    return next.route;
  }, { what: 'a click that asks for an older page' });
  assert.equal(new URL(next.route.request().url()).search, `?before=${first}`);
  await next.route.continue();
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 600);
  assert.deepEqual(await messageTexts(), sent);
  for (const rows of [650, 672]) {
    await page.click('#older');
    await page.waitForFunction((n) => document.querySelectorAll('#messages article').length === n, rows);
  }
  assert.deepEqual(await messageTexts(), [
    ...Array.from({ length: 22 }, (_, i) => `Release checklist item ${i + 1}: ${(i + 1) % 3 === 0 ? 'done on my side' : 'can you confirm?'}`),
    ...c4, ...sent]);
  assert.equal(await page.isVisible('#older'), false);
  assert.deepEqual(page.problems, []);
});

test('Load older messages clicked twice while its page is on the way loads it once', async () => {
  await openSignedIn(ALEX);
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  const since = await lastSeq();
  // A slow server: the page is still on its way at the second click.
  await server.control.rule({ method: 'GET', path: '/api/conversations/c4/messages', delay_ms: 800 });
  await page.dblclick('#older');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 72);
  const olderCalls = async () => (await server.control.requests({ path: '/api/conversations/c4/messages', since }))
    .filter((r) => r.query.startsWith('before='));
  assert.equal((await olderCalls()).length, 1);
  const texts = await messageTexts();
  assert.equal(new Set(texts).size, 72);
  // A refresh keeps them as they are.
  await focusWindow();
  await server.control.waitForRequests({ path: '/api/conversations/c4/messages', since }, 2);
  await page.waitForFunction(() => document.getElementById('status').textContent === '');
  assert.deepEqual(await messageTexts(), texts);
  assert.equal((await olderCalls()).length, 1);
});

test('a message arriving while an older page is on the way leaves the view where the user reads', async () => {
  await openSignedIn(ALEX);
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  const held = await holdNextOlderPage();
  await page.click('#older');
  await until(() => held.route, { what: 'the older page asked for' });
  const rowTop = (n) => page.evaluate((index) => document.querySelectorAll('#messages article')[index].getBoundingClientRect().top
    - document.getElementById('timeline').getBoundingClientRect().top, n);
  const reading = await rowTop(0);
  await server.control.postMessage({ conversation: 'c4', author: PRIYA, body: 'Meanwhile' });
  await newestShown('Meanwhile');
  assert.equal(await rowTop(0), reading);
  await held.route.continue();
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 73);
  // The row that was first is still where it was, below the older page.
  const moved = (await rowTop(22)) - reading;
  assert.ok(Math.abs(moved) < 2, `moved by ${moved} px`);
});

test('a search for text with ".." finds it and Clear ends the search', async () => {
  await server.control.postMessage({ conversation: 'c1', author: JULES, body: 'Compare v1..v2 before Thursday' });
  await server.control.postMessage({ conversation: 'c1', author: JULES, body: 'Nothing to see.' });
  await openSignedIn(ALEX);
  const since = await lastSeq();
  await page.fill('#search', '  v1..v2 ');
  await page.click('#search-form button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 1);
  assert.deepEqual(await messageTexts(), ['Compare v1..v2 before Thursday']);
  const [call] = await server.control.requests({ path: '/api/conversations/c1/messages', since });
  assert.equal(call.query, 'q=v1%2E%2Ev2');
  assert.equal(await page.isVisible('#search-note'), true);
  assert.equal(await page.isVisible('#clear-search'), true);
  assert.equal(await page.isVisible('#older'), false);

  await page.fill('#search', 'no such words');
  await page.press('#search', 'Enter');
  await page.waitForSelector('#messages .empty');
  assert.equal(await page.textContent('#messages .empty'), 'No matching messages.');

  await page.click('#clear-search');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length > 2);
  assert.equal(await page.inputValue('#search'), '');
  assert.equal(await page.isVisible('#search-note'), false);
  assert.equal(await page.isVisible('#clear-search'), false);
  assert.ok((await messageTexts()).includes('Nothing to see.'));
});

test('the inbox order, pins and a drag survive a reload', async () => {
  await openSignedIn(ALEX);
  const served = (await serverConversations(ALEX)).map((c) => c.id);
  assert.deepEqual(await rowIds(), served);
  const [first, second, third, fourth] = served;

  // Pinning moves a conversation to the top group.
  await page.click(`[data-row="${third}"] .dm-pin`);
  assert.deepEqual(await rowIds(), [third, first, second, fourth]);
  const pin = await page.$eval(`[data-row="${third}"] .dm-pin`, (b) => ({ pressed: b.getAttribute('aria-pressed'), label: b.getAttribute('aria-label'),
    icon: b.querySelector('.ui-icon').className, help: b.querySelector('[role="tooltip"]').textContent, focused: document.activeElement === b }));
  assert.deepEqual(pin, { pressed: 'true', label: `Pin ${await page.textContent(`[data-row="${third}"] strong`)}`,
    icon: 'ui-icon icon-pin-filled', help: 'Unpin conversation', focused: true });

  // Drag the last row by its grip above the second unpinned one.
  const grip = await page.$(`[data-row="${fourth}"] .dm-handle`);
  const from = await grip.boundingBox();
  const onto = await (await page.$(`[data-row="${second}"]`)).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, onto.y + 2, { steps: 8 });
  assert.equal(await page.evaluate((id) => document.querySelector(`[data-row="${id}"]`).classList.contains('drop-before'), second), true);
  await page.mouse.up();
  assert.deepEqual(await rowIds(), [third, first, fourth, second]);

  // A press that does not move 4 px reorders nothing.
  const still = await (await page.$(`[data-row="${first}"] .dm-handle`)).boundingBox();
  await page.mouse.move(still.x + 5, still.y + 5);
  await page.mouse.down();
  await page.mouse.move(still.x + 5, still.y + 7);
  await page.mouse.up();
  assert.deepEqual(await rowIds(), [third, first, fourth, second]);

  // Alt+ArrowUp on the grip moves the row up, across into the pinned group.
  await page.focus(`[data-row="${first}"] .dm-handle`);
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await inboxRows(), [
    { id: first, pinned: true, badge: null }, { id: third, pinned: true, badge: (await inboxRows())[1].badge },
    { id: fourth, pinned: false, badge: (await inboxRows())[2].badge }, { id: second, pinned: false, badge: (await inboxRows())[3].badge },
  ]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.inboxControl), `move:${first}`);
  // At the top, Alt+ArrowUp does nothing.
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await rowIds(), [first, third, fourth, second]);

  const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `chat-session-v1:${ALEX}`);
  assert.deepEqual(stored.order, [first, third, fourth, second]);
  assert.deepEqual(new Set(stored.pinned), new Set([first, third]));

  await page.reload();
  await workspaceReady();
  assert.deepEqual(await inboxRows().then((rows) => rows.map((r) => [r.id, r.pinned])),
    [[first, true], [third, true], [fourth, false], [second, false]]);
});

test('keyboard shortcuts switch conversations and focus the composer', async () => {
  await openSignedIn(ALEX);
  const ids = await rowIds();
  await page.focus('#search');
  await page.keyboard.press('Control+PageDown');
  await page.waitForFunction((id) => document.querySelector('.conversation.selected')?.dataset.row === id, ids[1]);
  await page.keyboard.press('Control+PageUp');
  await page.waitForFunction((id) => document.querySelector('.conversation.selected')?.dataset.row === id, ids[0]);
  // No wrap-around at the top; Ctrl+Shift+L is not the shortcut.
  await page.keyboard.press('Control+PageUp');
  await page.focus('#search');
  await page.keyboard.press('Control+Shift+L');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await page.keyboard.press('Control+l');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'draft');
  assert.equal(await page.getAttribute('.conversation.selected', 'data-row'), ids[0]);
});

test('a message arriving on the event stream shows at once and counts in the title', async () => {
  await openSignedIn(ALEX);
  await page.waitForFunction(() => document.getElementById('connection-status').textContent === 'Live');
  const unread = async () => (await serverConversations(ALEX)).reduce((sum, c) => sum + c.unread, 0);
  const titled = (n) => (n === 0 ? 'Quorvale Chat' : `(${n}) Quorvale Chat`);

  // In the open conversation a new message shows and, seen at the bottom, is marked read.
  const since = await lastSeq();
  const live = await server.control.postMessage({ conversation: 'c1', author: JULES, body: 'Live from the stream' });
  await page.waitForFunction(() => [...document.querySelectorAll('#messages .message-body')].some((b) => b.textContent === 'Live from the stream'));
  await server.control.waitForRequests({ method: 'PUT', path: '/api/conversations/c1/read', since });
  assert.deepEqual(JSON.parse((await server.control.requests({ method: 'PUT', since }))[0].body), { id: live.id });
  await focusWindow();
  const settled = await unread();
  await page.waitForFunction((want) => document.title === want, titled(settled));

  // A message in a conversation that is not open raises its badge and the title.
  await server.control.postMessage({ conversation: 'c2', author: SAM, body: 'Are you coming?' });
  await page.waitForFunction(() => document.querySelector('[data-conversation="c2"] .conversation-preview')?.textContent === 'Are you coming?');
  assert.equal(await page.textContent('[data-conversation="c2"] .badge'), '2');
  assert.equal(await page.title(), titled(settled + 1));
  assert.equal(await unread(), settled + 1);
});

test('a 401 ends the session: the sign-in screen shows and the stored session stays', async () => {
  await openSignedIn(ALEX);
  await page.fill('#draft', 'half a thought');
  await page.dispatchEvent('#draft', 'input');
  const key = `chat-session-v1:${ALEX}`;
  const before = await page.evaluate((k) => localStorage.getItem(k), key);
  assert.ok(before.includes('half a thought'));
  await server.control.rule({ path: '/api/conversations', status: 401, json: { error: 'Sign in again.' } });
  await focusWindow();
  await page.waitForSelector('#demo:not([hidden])');
  assert.equal(await page.isVisible('#workspace'), false);
  assert.equal(await page.textContent('#status'), 'Connection interrupted. Your session ended. Sign in again.');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), before);
  // Signed out, the page asks the server nothing more when it gains the focus.
  const since = await lastSeq();
  await focusWindow();
  await page.click('text=Continue as alex');
  await workspaceReady();
  assert.equal(await page.inputValue('#draft'), 'half a thought');
  assert.deepEqual((await server.control.requests({ since })).map((r) => r.path).slice(0, 1), ['/auth/demo']);
});

// What may still happen on the page once a 401 has signed it out and emptied
// its drafts and retry records in memory. None of it may write the stored
// session over: signing in again brings back what was stored before.
const AFTER_SESSION_END = [
  {
    what: 'a click on a notification that came before',
    async before() {
      await server.control.postMessage({ conversation: 'c2', author: SAM, body: 'Lunch at one?' });
      await page.waitForFunction(() => window.shownNotifications.length === 1);
    },
    after: () => page.evaluate(() => window.shownNotifications[0].dispatchEvent(new Event('click'))),
  },
  { what: 'Alt+ArrowDown on a grip', after: () => page.dispatchEvent('[data-inbox-control="move:c1"]', 'keydown', { key: 'ArrowDown', altKey: true }) },
  { what: 'a click on a pin', after: () => page.dispatchEvent('[data-inbox-control="pin:c4"]', 'click') },
  { what: 'typing in the composer', after: () => page.$eval('#draft', (field) => { field.value = 'more'; field.dispatchEvent(new Event('input')); }) },
  {
    what: 'a send that succeeds after the 401',
    async before() {
      await server.control.rule({ method: 'POST', path: '/api/conversations/c1/messages', delay_ms: 1500 });
      await page.press('#draft', 'Enter');
      await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k)).retries.some(([id]) => id === 'c1'), `chat-session-v1:${ALEX}`);
    },
    async after() {
      await server.control.waitForRequests({ method: 'POST', path: '/api/conversations/c1/messages' }, 1, 5000);
      await page.waitForFunction(() => !document.getElementById('send').disabled);
      const [post] = await server.control.requests({ method: 'POST', path: '/api/conversations/c1/messages' });
      assert.equal(post.status, 201);
    },
  },
];

for (const { what, before: prepare, after: act } of AFTER_SESSION_END) {
  test(`after a 401 the stored session stays as it was: ${what}`, async () => {
    await context.grantPermissions(['notifications'], { origin: server.origin });
    await context.addInitScript(() => {
      localStorage.setItem('chat-alerts', 'on');
      // The browser's own notifications, kept where the test can click them.
      window.shownNotifications = [];
      window.Notification = new Proxy(window.Notification, {
        construct(Real, args) {
          const shown = new Real(...args);
          window.shownNotifications.push(shown);
          return shown;
        },
      });
    });
    await openSignedIn(ALEX);
    await page.waitForFunction(() => document.getElementById('connection-status').textContent === 'Live');
    // A retry record in c2 from a send the server refused, and a draft in c1.
    await server.control.rule({ method: 'POST', path: '/api/conversations/c2/messages', status: 503 });
    await page.click('[data-conversation="c2"]');
    await page.fill('#draft', 'Booked the room');
    await page.press('#draft', 'Enter');
    // The server refused it and the page is done with the send. Its status
    // line may already be cleared by a refresh that ended well since (the
    // read mark's own live event asks for one), so it is not waited for.
    await server.control.waitForRequests({ method: 'POST', path: '/api/conversations/c2/messages' });
    await page.waitForFunction(() => !document.getElementById('send').disabled);
    await page.click('[data-conversation="c1"]');
    await page.fill('#draft', 'half a thought');
    await prepare?.();
    const key = `chat-session-v1:${ALEX}`;
    const stored = await page.evaluate((k) => localStorage.getItem(k), key);
    assert.deepEqual(JSON.parse(stored).retries.map(([id]) => id).sort(), what.startsWith('a send') ? ['c1', 'c2'] : ['c2']);

    await server.control.rule({ path: '/api/conversations', status: 401, json: { error: 'Sign in again.' } });
    await focusWindow();
    await page.waitForSelector('#demo:not([hidden])');
    await act();
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), stored);

    // Signed in again, the refused send goes out with its first client id.
    await page.click('text=Continue as alex');
    await workspaceReady();
    await page.click('[data-conversation="c2"]');
    await page.waitForFunction(() => document.getElementById('draft').value === 'Booked the room');
    await page.press('#draft', 'Enter');
    await page.waitForFunction(() => document.getElementById('draft').value === '');
    const ids = (await server.control.requests({ method: 'POST', path: '/api/conversations/c2/messages' })).map((r) => JSON.parse(r.body).client_id);
    assert.equal(ids.length, 2);
    assert.equal(ids[0], ids[1]);
    assert.deepEqual(page.problems, []);
  });
}

test('the server api: bodies, headers and failure texts', async () => {
  await openSignedIn(ALEX);
  const call = (p, options) => page.evaluate(([where, how]) => import('/api.mjs')
    .then((m) => m.api(where, how)).then((answer) => ({ answer }), (failure) => ({ failure: failure.message })), [p, options]);
  const since = await lastSeq();
  await call('/api/people');
  await call('/api/conversations/c1/read', { method: 'PUT', body: { id: 1 } });
  // The signed-in page makes calls of its own meanwhile (a refresh, the live stream).
  const [plain] = await server.control.requests({ since, path: '/api/people' });
  const [put] = await server.control.requests({ since, path: '/api/conversations/c1/read', method: 'PUT' });
  assert.equal(plain.headers['content-type'], undefined);
  assert.equal(plain.body_length, 0);
  assert.equal(put.headers['content-type'], 'application/json');
  assert.equal(put.body, '{"id":1}');

  const generic = 'Could not save. Your draft is still here; retry when connected.';
  const cases = [
    { rule: { status: 400, json: { error: 'Give a nickname.' } }, failure: 'Give a nickname.' },
    { rule: { status: 500, json: { error: '' } }, failure: generic },
    { rule: { status: 500, json: {} }, failure: generic },
    { rule: { status: 502, body: '<html>Bad gateway</html>', headers: { 'Content-Type': 'text/html' } }, failure: generic },
  ];
  for (const { rule, failure } of cases) {
    await server.control.rule({ path: '/api/people', ...rule });
    assert.deepEqual(await call('/api/people'), { failure }, JSON.stringify(rule));
  }
  const tag = (await call('/api/conversations/c1/messages')).answer.etag;
  assert.match(tag, /^".+"$/u);
  assert.deepEqual(await call('/api/conversations/c1/messages', { headers: { 'If-None-Match': tag } }), { answer: { unchanged: true } });
});

test('the session ending on the event stream shows the sign-in screen, which says why', async () => {
  await openSignedIn(ALEX);
  await page.waitForFunction(() => document.getElementById('connection-status').textContent === 'Live');
  await page.click('#new-message');
  await page.waitForSelector('#people-dialog[open]');
  await server.control.expire({ email: ALEX });
  await page.waitForSelector('#demo:not([hidden])');
  assert.equal(await page.isVisible('#workspace'), false);
  assert.equal(await page.locator('dialog[open]').count(), 0);
  assert.equal(await page.textContent('#demo-status'), 'Your session ended. Sign in again.');
  assert.equal(await page.isVisible('#boot'), false);
});

test('the notifications switch asks once, remembers its state and turns off', async () => {
  await context.grantPermissions(['notifications'], { origin: server.origin });
  await openSignedIn(ALEX);
  assert.equal(await page.textContent('#notifications'), 'Enable notifications');
  await page.click('#notifications');
  await page.waitForFunction(() => document.getElementById('notifications').textContent === 'Notifications on');
  assert.equal(await page.evaluate(() => localStorage.getItem('chat-alerts')), 'on');
  await page.reload();
  await workspaceReady();
  assert.equal(await page.textContent('#notifications'), 'Notifications on');
  await page.click('#notifications');
  await page.waitForFunction(() => document.getElementById('notifications').textContent === 'Enable notifications');
  assert.equal(await page.evaluate(() => localStorage.getItem('chat-alerts')), 'off');
  // Refused by the browser: the switch stays off and says why.
  await context.clearPermissions();
  await page.evaluate(() => { Object.defineProperty(Notification, 'requestPermission', { value: async () => 'denied' }); });
  await page.click('#notifications');
  await page.waitForFunction(() => document.getElementById('status').textContent
    === 'Notifications are blocked. Allow them in your system or browser settings.');
  assert.equal(await page.textContent('#notifications'), 'Enable notifications');
});

test('signing out ends the session and forgets the stored interface state', async () => {
  await openSignedIn(ALEX);
  const key = `chat-session-v1:${ALEX}`;
  assert.notEqual(await page.evaluate((k) => localStorage.getItem(k), key), null);
  const since = await lastSeq();
  await page.click('#logout');
  await page.waitForSelector('#demo:not([hidden])');
  const [logout] = await server.control.requests({ path: '/api/logout', since });
  assert.equal(logout.method, 'POST');
  assert.equal(logout.body, '{}');
  assert.equal(logout.status, 200);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), null);
});

test('an answer for a conversation the user has left is dropped, and the rerun loads the new one', async () => {
  await openSignedIn(ALEX);
  await server.control.rule({ method: 'GET', path: '/api/conversations/c2/messages', delay_ms: 1500 });
  const since = await lastSeq();
  await page.click('[data-conversation="c2"]');
  await server.control.waitForRequests({ path: '/api/conversations/c2/messages', since });
  // Every message body drawn from now on is noted.
  await page.evaluate(() => {
    window.drawn = [];
    new MutationObserver(() => {
      for (const body of document.querySelectorAll('#messages .message-body')) window.drawn.push(body.textContent);
    }).observe(document.getElementById('messages'), { childList: true });
  });
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  const [late] = await server.control.requests({ path: '/api/conversations/c2/messages', since });
  assert.equal(late.status, 200, 'the answer for the conversation left did arrive');
  assert.ok(!(await page.evaluate(() => window.drawn)).includes('Booked a table for four.'));
  assert.equal(await page.textContent('#conversation-title'), 'Priya Raman');
  assert.equal(await page.textContent('#status'), '');
});
