// SPDX-License-Identifier: MIT
// The real program's live events on a private desktop whose notification
// server is a mock that records each notification and answers as a user
// would: packets of the fake chat server reach the page, offline and expiry
// are signalled, and a new message from someone else raises a notification
// whose action brings the window back and opens the conversation; while
// notifications wait unanswered, the commands that sign in and out still
// answer at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { activate, closedNotifications, invokeNotification, mapState, notifications, pressKey } from './desktop.mjs';
import { PROGRAM, ProgramRun, startChatServer, storeDeviceToken, storedDeviceToken, until } from './support.mjs';
import { BrowserReports, TEST_BROWSER, registerBrowser } from './system-browser.mjs';

const ALEX = 'alex@quorvale.example';
const JULES = 'jules@quorvale.example';

let server;
let run;
let reports;

before(async () => {
  // The desktop's browser, for the sign-in: registered before the program
  // starts, which passes the browser its report folder.
  registerBrowser(TEST_BROWSER);
  reports = new BrowserReports();
  reports.signInAs('alex');
  server = await startChatServer();
  await storeDeviceToken(await server.control.createDevice(ALEX));
  run = await ProgramRun.start(PROGRAM);
  assert.deepEqual(await run.invoke('resume'), { value: true });
  // The page subscribes by itself once it has shown the workspace; a later
  // subscription of its own would replace the test's and start after the
  // message the test posts, so the test subscribes only after the page has.
  await run.workspaceShown();
  await server.control.waitForStreams(1, { email: ALEX, timeoutMs: 15000 });
  // What the page's own listeners receive, in order, with each payload as
  // the page got it. An expiry the page resumes from makes it reload itself,
  // so the record is kept in the page's session storage, which outlives that.
  await run.value(`(window.seen = [], Promise.all(["chat-event", "open-conversation"].map((name) =>
    __SHELL__.event.listen(name, (e) => {
      window.seen.push([name, JSON.stringify(e.payload)]);
      sessionStorage.setItem("seen", JSON.stringify(window.seen));
    })))).then(() => true)`);
});

after(async () => {
  await run?.stop();
  await server?.stop();
  reports?.remove();
});

async function seen() {
  // While the page reloads, the inspector has no page to ask: ask again.
  const text = await until(async () => {
    try {
      return await run.value('sessionStorage.getItem("seen") ?? "[]"');
    } catch {
      return null;
    }
  }, { what: 'the page to answer' });
  return JSON.parse(text);
}

function waitForSeen(predicate, what) {
  return until(async () => (await seen()).find(predicate), { timeout: 15000, what });
}

test('packets reach the page, and a new message raises the notification whose action opens its conversation', async () => {
  assert.deepEqual(await run.invoke('enable_alerts'), { value: true });
  const { cursor } = JSON.parse((await run.value('__SHELL__.core.invoke("request", { path: "/api/events", method: "GET", headers: {} })')).body);
  assert.deepEqual(await run.invoke('subscribe', { after: cursor }), { value: null });
  await waitForSeen(([name, payload]) => name === 'chat-event' && payload === `{"cursor":${cursor},"events":[]}`, 'the opening packet');

  // Closed to the tray, as a user leaves it.
  const window = await run.window();
  await activate(window);
  await pressKey('alt+F4');
  await until(async () => (await mapState(window)) === 'IsUnMapped', { what: 'the closed window to be hidden' });

  const message = await server.control.postMessage({ conversation: 'c1', author: JULES, body: 'hello' });
  const packet = `{"cursor":${cursor + 1},"events":[{"actor":"${JULES}","conversation":"c1","id":${cursor + 1},"message_id":${message.id},"type":"message.created"}]}`;
  await waitForSeen(([name, payload]) => name === 'chat-event' && payload === packet, 'the new message packet');

  const [shown] = await until(async () => { const n = await notifications(); return n.length === 1 && n; }, { what: 'one notification' });
  assert.equal(shown.app_name, 'Quorvale Chat');
  assert.equal(shown.summary, 'Quorvale Chat');
  assert.equal(shown.body, 'You have a new message. Open Chat to reply.');
  assert.equal(shown.timeout, 10000);
  assert.equal(shown.hints['desktop-entry'], 'io.quorvale.chat');
  // The icon by its name, for servers that do not look the desktop entry
  // up, and no sound.
  assert.equal(shown.icon, 'io.quorvale.chat');
  assert.equal(shown.hints['suppress-sound'], true);
  // The one button, beside the protocol's "default" action for a click on
  // the notification itself.
  const actions = Object.fromEntries(Array.from({ length: shown.actions.length / 2 }, (_, i) => shown.actions.slice(2 * i, 2 * i + 2)));
  assert.deepEqual(actions, { default: 'Open conversation', open: 'Open conversation' });
  assert.equal((await seen()).filter(([name]) => name === 'open-conversation').length, 0);

  await invokeNotification(shown.id, 'open');
  await waitForSeen(([name, payload]) => name === 'open-conversation' && payload === '"c1"', 'open-conversation');
  await until(async () => (await mapState(window)) === 'IsViewable', { what: 'the window to be shown again' });
});

test('a dropped stream comes back, a failed connection is offline, and expiry ends the stream', async () => {
  const before = (await seen()).length;
  await server.control.rule({ path: '/api/events/stream', times: 1, status: 503 });
  assert.equal(await server.control.dropStreams({}, 'end'), 1);
  await waitForSeen(([name, payload], i) => i >= before && name === 'chat-event' && payload === '{"offline":true}', 'the offline signal');
  // After its wait the stream opens again.
  await server.control.waitForStreams(1, { email: ALEX, timeoutMs: 15000 });
  // The page may hold a session of its own beside the one resumed here.
  assert.ok((await server.control.expire({ email: ALEX })) >= 1);
  await waitForSeen(([name, payload], i) => i >= before && name === 'chat-event' && payload === '{"expired":true}', 'the expiry');
  const tail = (await seen()).slice(before).filter(([name]) => name === 'chat-event').map(([, payload]) => payload);
  assert.equal(tail.at(-1), '{"expired":true}');
  assert.equal(tail.filter((p) => p === '{"offline":true}').length, 1);
});

test('with eight notifications unanswered, a sign-in, a resume and a sign-out each answer at once', async () => {
  // After the expiry the page resumed and subscribes again.
  await server.control.waitForStreams(1, { email: ALEX, timeoutMs: 15000 });
  const window = await run.window();
  if ((await mapState(window)) === 'IsViewable') {
    await activate(window);
    await pressKey('alt+F4');
    await until(async () => (await mapState(window)) === 'IsUnMapped', { what: 'the closed window to be hidden' });
  }

  // As many notifications as may be pending; the mock server never answers them.
  const earlier = (await notifications()).length;
  for (let i = 0; i < 8; i += 1) await server.control.postMessage({ conversation: 'c1', author: JULES, body: `ping ${i}` });
  const pending = (await until(async () => { const n = await notifications(); return n.length >= earlier + 8 && n; },
    { timeout: 15000, what: 'eight notifications' })).slice(earlier);
  assert.equal(pending.length, 8);
  const ids = pending.map((n) => n.id);
  // The program takes a notification down only once its time is over; a
  // command that answers before any of the eight is taken down waited for none.
  const stillPending = async (what) => {
    const closed = (await closedNotifications()).filter((id) => ids.includes(id));
    assert.deepEqual(closed, [], `${what} answered only once a pending notification had been taken down`);
  };

  assert.deepEqual(await run.invoke('login'), { value: null });
  await stillPending('the sign-in');
  assert.equal(reports.all().length, 1, 'the browser was opened once');
  assert.deepEqual(await run.invoke('resume'), { value: true });
  await stillPending('the resume');
  const signedOut = await run.invoke('request', { path: '/api/logout', method: 'POST', headers: {} });
  assert.equal(signedOut.value?.status, 200, JSON.stringify(signedOut));
  await stillPending('the sign-out');
  assert.equal(await storedDeviceToken(), null);

  // Left unanswered, each is taken down once its time is over.
  await until(async () => { const closed = await closedNotifications(); return ids.every((id) => closed.includes(id)); },
    { timeout: 30000, what: 'the eight notifications to be taken down' });
});
