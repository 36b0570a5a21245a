// SPDX-License-Identifier: MIT
// The real program's live events on a private desktop whose notification
// server is a mock that records each notification and answers as a user
// would: packets of the fake chat server reach the page, offline and expiry
// are signalled, and a new message from someone else raises a notification
// whose action brings the window back and opens the conversation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { activate, invokeNotification, mapState, notifications, pressKey } from './desktop.mjs';
import { PROGRAM, ProgramRun, startChatServer, storeDeviceToken, until } from './support.mjs';

const ALEX = 'alex@quorvale.example';
const JULES = 'jules@quorvale.example';

let server;
let run;

before(async () => {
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
  // the page got it.
  await run.value(`(window.seen = [], Promise.all(["chat-event", "open-conversation"].map((name) =>
    __SHELL__.event.listen(name, (e) => window.seen.push([name, JSON.stringify(e.payload)]))))).then(() => true)`);
});

after(async () => {
  await run?.stop();
  await server?.stop();
});

async function seen() {
  return JSON.parse(await run.value('JSON.stringify(window.seen)'));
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
