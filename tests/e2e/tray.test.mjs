// SPDX-License-Identifier: MIT
// The real program's window closed to the tray and opened again from the
// tray's menu, on a private desktop with a tray host: the open conversation
// that stood at its newest message still does, so the next message shows
// there and is marked read; one scrolled up stays where it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { activate, activeWindow, clickAt, geometry, mapState, pressKey, shownPopupMenu, trayIcon } from './desktop.mjs';
import { lastSeq, startSignedIn, until } from './support.mjs';

const ALEX = 'alex@quorvale.example';
const PRIYA = 'priya@quorvale.example';

let server;
let run;

before(async () => {
  ({ server, run } = await startSignedIn(ALEX));
});

after(async () => {
  await run?.stop();
  await server?.stop();
});

// Where the timeline's view stands: at its end as the page reckons it, the
// row at the top of the view with its distance from the view's top, and
// whether the newest row is in view whole.
const viewNow = () => run.value(`(() => {
  const view = document.getElementById('timeline');
  const box = view.getBoundingClientRect();
  const rows = [...document.querySelectorAll('#messages article')];
  const reading = rows.find((row) => row.getBoundingClientRect().bottom > box.top);
  return {
    atEnd: view.scrollHeight - view.scrollTop - view.clientHeight < 60,
    reading: reading.querySelector('.message-body').textContent,
    offset: Math.round(reading.getBoundingClientRect().top - box.top),
    newestShown: rows.at(-1).getBoundingClientRect().bottom <= box.bottom + 1,
    last: rows.at(-1).querySelector('.message-body').textContent,
  };
})()`);

const settled = () => run.holds(`import('./state.mjs').then(({ page, state }) => !state.refreshing && !page.refreshPending)`);

async function closeToTrayAndOpen() {
  const window = await run.window();
  await activate(window);
  await pressKey('alt+F4');
  await until(async () => (await mapState(window)) === 'IsUnMapped', { what: 'the closed window to be hidden' });
  // The tray's menu, whose first item is "Open Quorvale Chat", chosen with
  // the keyboard that the menu takes before it shows.
  const icon = await until(trayIcon, { what: 'the tray icon' });
  await until(async () => (await shownPopupMenu()) === null, { what: 'no menu left open' });
  const spot = await geometry(icon);
  await clickAt(spot.x + spot.width / 2, spot.y + spot.height / 2, 3);
  await until(shownPopupMenu, { what: 'the tray menu' });
  for (const key of ['Down', 'Return']) await pressKey(key);
  await until(async () => (await mapState(window)) === 'IsViewable' && (await activeWindow()) === window,
    { what: 'the window in front with the focus' });
  await until(settled, { what: 'the refresh on showing to end' });
}

const CASES = [
  { where: 'at the newest message', scrolledUp: false, body: 'Checklist done.' },
  { where: 'scrolled up', scrolledUp: true, body: 'One more item.' },
];

for (const { where, scrolledUp, body } of CASES) {
  test(`a timeline ${where}, closed to the tray and opened again, ${scrolledUp ? 'stays where it was' : 'shows the next message and marks it read'}`, async () => {
    const window = await run.window();
    await activate(window);
    await run.click('[data-conversation="c4"]');
    await until(() => run.holds(`document.getElementById('conversation-title').textContent === 'Priya Raman'
      && document.querySelectorAll('#messages article').length >= 50`), { what: 'the conversation with Priya' });
    await until(settled, { what: 'the conversation to load' });
    await until(async () => (await viewNow()).atEnd, { what: 'the view at its end' });
    if (scrolledUp) {
      await run.value(`(document.getElementById('timeline').scrollTop = 600, true)`);
      await until(() => run.holds(`!document.getElementById('jump').hidden`), { what: 'the jump button' });
    }
    const before = await viewNow();
    assert.equal(before.atEnd, !scrolledUp);

    await closeToTrayAndOpen();
    const reopened = await viewNow();
    assert.equal(reopened.atEnd, !scrolledUp, 'at its end after the tray as before');

    const since = await lastSeq(server);
    const sent = await server.control.postMessage({ conversation: 'c4', author: PRIYA, body });
    await until(async () => (await viewNow()).last === body, { timeout: 15000, what: 'the new message in the timeline' });
    await until(settled, { what: 'the refresh to end' });
    const after = await viewNow();
    const marks = () => server.control.requests({ method: 'PUT', path: '/api/conversations/c4/read', since });
    if (scrolledUp) {
      assert.deepEqual({ ...after, last: reopened.last }, reopened, 'nothing moved');
      assert.deepEqual(await marks(), []);
    } else {
      assert.equal(after.atEnd, true);
      assert.equal(after.newestShown, true, 'the new message is in view whole');
      await server.control.waitForRequests({ method: 'PUT', path: '/api/conversations/c4/read', since }, 1, 15000);
      assert.deepEqual([...new Set((await marks()).map((mark) => JSON.parse(mark.body).id))], [sent.id]);
    }
  });
}
