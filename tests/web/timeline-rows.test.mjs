// SPDX-License-Identifier: MIT
// The timeline's rows across refreshes, in Chromium against the fake chat
// server: a refresh keeps the very row of every message that shows the same
// and draws anew exactly the rows whose message changed (an edit, a
// deletion, a reaction) or arrived; an older page adds its rows above the
// kept ones and leaves the row in view where it was.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium } from '../support/chromium.mjs';
import { makeTestCa, startServer } from '../server/client.mjs';

const ALEX = 'alex@quorvale.example';
const JULES = 'jules@quorvale.example';
const SAM = 'sam@quorvale.example';

let pki;
let server;
let browser;
let context;
let page;
// Jules, signed in beside the page, changes the messages the page shows.
let jules;

before(async () => {
  pki = await mkdtemp(path.join(tmpdir(), 'quorvale-rows-'));
  server = await startServer({ tls: await makeTestCa(pki) });
  browser = await launchChromium();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await server?.stop();
  if (pki) await rm(pki, { recursive: true, force: true });
});

beforeEach(async () => {
  await context?.close();
  await server.control.reset();
  jules = server.client();
  await jules.signInDemo('jules');
  context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1100, height: 760 } });
  page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  const { cookie } = await server.control.createSession(ALEX);
  const [name, value] = cookie.split(';')[0].split('=');
  await context.addCookies([{ name, value, url: server.origin, secure: true, httpOnly: true }]);
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('#messages article');
  // Live: the page hears of every change from here on.
  await page.waitForFunction(() => document.getElementById('connection-status').textContent === 'Live');
});

async function asJules(method, target, json) {
  const answer = await jules.request(target, { method, json });
  assert.ok(answer.status >= 200 && answer.status < 300, `${method} ${target}: ${answer.status} ${answer.text}`);
}

// The messages of c1 as the server lists them, oldest first.
const c1 = async () => (await jules.request('/api/conversations/c1/messages')).json();

async function lastSeq() {
  return (await server.control.requests()).reduce((top, r) => Math.max(top, r.seq), 0);
}

// Notes the rows on screen, so that a later look tells the rows kept from
// the rows drawn anew.
const markRows = () => page.evaluate(() => {
  window.markedRows = new Set(document.querySelectorAll('#messages article'));
});

// The rows on screen: each one's body text and whether it is the very node
// that was on screen when the rows were marked.
const rowsNow = () => page.$$eval('#messages article', (rows) => rows.map((row) => ({
  body: row.querySelector('.message-body').textContent,
  kept: window.markedRows.has(row),
})));

// Every refresh asked for since `since` has drawn what it got.
async function refreshed(since) {
  await server.control.waitForRequests({ method: 'GET', path: '/api/conversations/c1/messages', since });
  await page.waitForFunction(() => import('/state.mjs').then(({ page: flags, state }) => !state.refreshing && !flags.refreshPending));
}

const SEEDED = [
  'Morning! Did the design review move to Thursday?',
  'Yes, Thursday 10:00. Agenda is at https://intranet.quorvale.example/reviews/42',
  'Great, thanks.',
  'I pushed the new colour tokens.',
  'Message deleted',
  'Looks lovely 🎉 Can we ship the dark theme too?',
];

// What changes on the server (by Jules, or by the user in the page), what
// the page shows once it has caught up, and which rows are drawn anew.
const CHANGES = [
  {
    what: 'a message edited by its author',
    async act(ids) {
      await asJules('PATCH', `/api/messages/${ids[0]}`, { body: 'Morning! The review moved to Friday.' });
    },
    shown: () => page.waitForFunction(() => document.querySelector('#messages article:first-child .message-meta span')?.textContent === 'edited'),
    bodies: ['Morning! The review moved to Friday.', ...SEEDED.slice(1)],
    redrawn: [0],
  },
  {
    what: 'a message deleted by its author',
    async act(ids) {
      await asJules('DELETE', `/api/messages/${ids[5]}`, {});
    },
    shown: () => page.waitForFunction(() => document.querySelectorAll('#messages .message-body.muted').length === 2),
    bodies: [...SEEDED.slice(0, 5), 'Message deleted'],
    redrawn: [5],
  },
  {
    what: 'a reaction by the other person',
    async act(ids) {
      await asJules('PUT', `/api/messages/${ids[1]}/reaction`, { emoji: '👀', active: true });
    },
    shown: () => page.waitForFunction(() => [...document.querySelectorAll('#messages article')][1]
      .querySelector('.reaction[aria-label="👀 reaction, 1"]') !== null),
    bodies: SEEDED,
    redrawn: [1],
  },
  {
    what: 'a message that arrives',
    async act() {
      await server.control.postMessage({ conversation: 'c1', author: JULES, body: 'One more thing.' });
    },
    shown: () => page.waitForFunction(() => document.querySelectorAll('#messages article').length === 7),
    bodies: [...SEEDED, 'One more thing.'],
    redrawn: [6],
  },
  {
    what: 'a message in another conversation, which reloads this one unchanged',
    async act() {
      const since = await lastSeq();
      await server.control.postMessage({ conversation: 'c2', author: SAM, body: 'Are you coming?' });
      await refreshed(since);
    },
    shown: () => page.waitForFunction(() => document.querySelector('[data-conversation="c2"] .conversation-preview')?.textContent === 'Are you coming?'),
    bodies: SEEDED,
    redrawn: [],
  },
];

for (const change of CHANGES) {
  test(`a refresh after ${change.what} draws anew only the rows that changed`, async () => {
    const ids = (await c1()).map((m) => m.id);
    assert.equal(await page.locator('#messages article').count(), SEEDED.length);
    await markRows();
    await change.act(ids);
    await change.shown();
    const rows = await rowsNow();
    assert.deepEqual(rows.map((r) => r.body), change.bodies);
    assert.deepEqual(rows.flatMap((r, i) => (r.kept ? [] : [i])), change.redrawn);
    assert.deepEqual(page.problems, []);
  });
}

test('the user\'s own reaction draws its row anew and the focus stays on the reaction', async () => {
  const ids = (await c1()).map((m) => m.id);
  await markRows();
  const eyes = `#messages [data-action="${ids[2]}-👀"]`;
  await page.click(eyes);
  await page.waitForFunction((selector) => document.querySelector(selector)?.getAttribute('aria-pressed') === 'true', eyes);
  const rows = await rowsNow();
  assert.deepEqual(rows.map((r) => r.body), SEEDED);
  assert.deepEqual(rows.flatMap((r, i) => (r.kept ? [] : [i])), [2]);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-action')), `${ids[2]}-👀`);
  // And a click on the new row's button acts on what it shows now: the
  // reaction is taken back.
  await page.click(eyes);
  await page.waitForFunction((selector) => document.querySelector(selector)?.getAttribute('aria-pressed') === 'false', eyes);
  const reactions = (await server.control.requests({ method: 'PUT', prefix: '/api/messages/' })).map((call) => JSON.parse(call.body));
  assert.deepEqual(reactions, [{ emoji: '👀', active: true }, { emoji: '👀', active: false }]);
  assert.deepEqual(page.problems, []);
});

// The page as it is while its window is hidden in the tray: the document
// says it is hidden, and each change is announced as the platform does.
const setHidden = (hidden) => page.evaluate((flag) => {
  for (const [name, value] of [['hidden', flag], ['visibilityState', flag ? 'hidden' : 'visible']]) {
    Object.defineProperty(document, name, { configurable: true, get: () => value });
  }
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

test('messages that arrived while hidden, filled in with older pages, come after the rows kept', async () => {
  await markRows();
  await setHidden(true);
  const sent = [];
  for (let n = 1; n <= 120; n += 1) {
    sent.push(`Meanwhile ${n}`);
    await server.control.postMessage({ conversation: 'c1', author: JULES, body: `Meanwhile ${n}` });
  }
  await setHidden(false);
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 126);
  const rows = await rowsNow();
  assert.deepEqual(rows.map((r) => r.body), [...SEEDED, ...sent]);
  assert.deepEqual(rows.map((r) => r.kept), [...Array(6).fill(true), ...Array(120).fill(false)]);
  assert.deepEqual(page.problems, []);
});

// Where the row that is first now stands in the timeline's view.
const firstRowTop = () => page.evaluate(() => {
  window.firstRow = document.querySelector('#messages article');
  return window.firstRow.getBoundingClientRect().top - document.getElementById('timeline').getBoundingClientRect().top;
});

test('an older page adds its rows above the rows kept, and a live message adds its own below', async () => {
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  await markRows();
  // Scrolled a little, with the button still in view: Chromium keeps the
  // row in view where it was by itself once the rows above it are kept, and
  // the page must not move it a second time.
  await page.evaluate(() => { document.getElementById('timeline').scrollTop = 20; });
  const reading = await firstRowTop();
  await page.evaluate(() => document.getElementById('older').click());
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 72);
  let rows = await rowsNow();
  assert.deepEqual(rows.map((r) => r.kept), [...Array(22).fill(false), ...Array(50).fill(true)]);
  assert.equal(rows[0].body, 'Release checklist item 1: can you confirm?');
  const moved = await page.evaluate(() => window.firstRow.getBoundingClientRect().top
    - document.getElementById('timeline').getBoundingClientRect().top) - reading;
  assert.ok(Math.abs(moved) < 2, `the row read before moved by ${moved} px`);

  await markRows();
  await server.control.postMessage({ conversation: 'c4', author: 'priya@quorvale.example', body: 'Checklist done.' });
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 73);
  rows = await rowsNow();
  assert.deepEqual(rows.map((r) => r.kept), [...Array(72).fill(true), false]);
  assert.equal(rows.at(-1).body, 'Checklist done.');
  assert.deepEqual(page.problems, []);
});

// The inbox's rows on screen: each one's conversation and whether it is the
// very node that was on screen when they were marked.
const markInbox = () => page.evaluate(() => {
  window.markedInbox = new Set(document.querySelectorAll('#conversations [data-row]'));
});
const inboxNow = () => page.$$eval('#conversations [data-row]', (rows) => rows.map((row) => ({
  id: row.dataset.row,
  kept: window.markedInbox.has(row),
})));

test('the inbox draws anew only the rows whose conversation looks different, and the focus stays on a moved row', async () => {
  await markInbox();
  const order = (await inboxNow()).map((r) => r.id);
  assert.ok(order.length >= 3, `the inbox has ${order.length} rows`);
  await server.control.postMessage({ conversation: 'c2', author: SAM, body: 'Are you coming?' });
  await page.waitForFunction(() => document.querySelector('[data-conversation="c2"] .conversation-preview')?.textContent === 'Are you coming?');
  let rows = await inboxNow();
  assert.deepEqual(rows.map((r) => r.id), order);
  assert.deepEqual(rows.filter((r) => !r.kept).map((r) => r.id), ['c2']);

  // Pinning moves the row to the top, drawn anew with its pin pressed, and
  // the keyboard's focus stays on that pin.
  await markInbox();
  const last = order.at(-1);
  await page.focus(`[data-inbox-control="pin:${last}"]`);
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => document.querySelector('#conversations [data-row]').dataset.row === id, last);
  rows = await inboxNow();
  assert.deepEqual(rows.map((r) => r.id), [last, ...order.slice(0, -1)]);
  assert.deepEqual(rows.filter((r) => !r.kept).map((r) => r.id), [last]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.inboxControl), `pin:${last}`);

  // Moved by the keyboard, a row that looks the same is the same node, and
  // its grip keeps the focus.
  await markInbox();
  const second = rows[1].id;
  await page.focus(`[data-inbox-control="move:${second}"]`);
  await page.keyboard.press('Alt+ArrowDown');
  await page.waitForFunction((id) => document.querySelectorAll('#conversations [data-row]')[2].dataset.row === id, second);
  rows = await inboxNow();
  assert.deepEqual(rows.map((r) => r.id), [last, order[1], order[0], ...order.slice(2, -1)]);
  assert.ok(rows.every((r) => r.kept), 'every row is kept');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.inboxControl), `move:${second}`);
  assert.deepEqual(page.problems, []);
});

// A window made narrow and wide again reflows every row. A reader who stood
// at the newest message and did not scroll has not left it: the message that
// arrives next shows and is marked read. A reader scrolled up keeps the rows
// in view where they were, the newcomer included.
const RESIZED = [
  { where: 'at the newest message', scrolledUp: false },
  { where: 'scrolled up', scrolledUp: true },
];

// Where the timeline's view stands: whether it is at its end as the page
// reckons it, and the row at the top of the view with its distance from the
// view's top.
const viewNow = () => page.evaluate(() => {
  const view = document.getElementById('timeline');
  const top = view.getBoundingClientRect().top;
  const rows = [...document.querySelectorAll('#messages article')];
  const reading = rows.find((row) => row.getBoundingClientRect().bottom > top);
  return {
    atEnd: view.scrollHeight - view.scrollTop - view.clientHeight < 60,
    reading: reading.querySelector('.message-body').textContent,
    offset: reading.getBoundingClientRect().top - top,
    jump: !document.getElementById('jump').hidden,
  };
});

// A refresh that lands between a reader's scroll and that scroll's event
// (which comes with the next frame) finds the reader where they scrolled to,
// and does not pull the view back to the newest message.
test('a scroll away from the end counts at once, before its scroll event', async () => {
  await page.click('[data-conversation="c4"]');
  await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
  assert.equal((await viewNow()).atEnd, true);
  const following = await page.evaluate(() => import('/timeline.mjs').then(({ following: atItsEnd }) => {
    document.getElementById('timeline').scrollTop = 600;
    return atItsEnd();
  }));
  assert.equal(following, false, 'taken as at its end after the reader scrolled up');
});

// The page has laid out and drawn the viewport at `width`, resize observers
// included: two frames have passed since it took that width.
async function widthTaken(width) {
  await page.setViewportSize({ width, height: 760 });
  await page.waitForFunction((wanted) => innerWidth === wanted, width);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

for (const { where, scrolledUp } of RESIZED) {
  test(`a timeline ${where} stays where it was across a resize, and a new message ${scrolledUp ? 'moves nothing' : 'shows and is marked read'}`, async () => {
    await page.click('[data-conversation="c4"]');
    await page.waitForFunction(() => document.querySelectorAll('#messages article').length === 50);
    await server.control.waitForRequests({ method: 'PUT', path: '/api/conversations/c4/read' });
    if (scrolledUp) {
      await page.evaluate(() => { document.getElementById('timeline').scrollTop = 600; });
      await page.waitForFunction(() => !document.getElementById('jump').hidden);
    }
    assert.equal((await viewNow()).atEnd, !scrolledUp);
    const before = await viewNow();
    await widthTaken(500);
    await widthTaken(1100);
    const resized = await viewNow();
    assert.equal(resized.atEnd, !scrolledUp, 'at its end after the resize as before');
    if (scrolledUp) {
      assert.equal(resized.reading, before.reading);
      assert.ok(Math.abs(resized.offset - before.offset) < 2, `the row read moved by ${resized.offset - before.offset} px`);
    }

    const since = await lastSeq();
    const sent = await server.control.postMessage({ conversation: 'c4', author: 'priya@quorvale.example', body: 'Checklist done.' });
    await page.waitForFunction(() => document.querySelector('#messages article:last-child .message-body')?.textContent === 'Checklist done.');
    await server.control.waitForRequests({ method: 'GET', path: '/api/conversations/c4/messages', since });
    await page.waitForFunction(() => import('/state.mjs').then(({ page: flags, state }) => !state.refreshing && !flags.refreshPending));
    const after = await viewNow();
    const marks = await server.control.requests({ method: 'PUT', path: '/api/conversations/c4/read', since });
    if (scrolledUp) {
      assert.deepEqual(after, resized, 'nothing moved');
      assert.deepEqual(marks, []);
    } else {
      assert.equal(after.atEnd, true);
      assert.equal(after.jump, false);
      const shown = await page.evaluate(() => document.querySelector('#messages article:last-child').getBoundingClientRect().bottom
        <= document.getElementById('timeline').getBoundingClientRect().bottom + 1);
      assert.equal(shown, true, 'the new message is in view whole');
      // A scroll before the first mark's answer may send the same mark again.
      assert.deepEqual([...new Set(marks.map((mark) => JSON.parse(mark.body).id))], [sent.id]);
    }
    assert.deepEqual(page.problems, []);
  });
}
