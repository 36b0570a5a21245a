// SPDX-License-Identifier: MIT
// Live updates inside the desktop shell, with a fake bridge and fake timers.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeShell, settle } from './support/shell.mjs';
import { FakeNotification, cursorAnswer, deferred, failingFirstPacket, recorder, subscriptions } from './support/live.mjs';
import { FakeStorage } from './support/storage.mjs';

const shell = new FakeShell().install();
globalThis.document = { addEventListener() {} };

const { enableNotifications, notify, subscribe } = await import('../../assets/events.mjs');

const start = subscriptions(subscribe);

beforeEach((t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  shell.calls.length = 0;
  shell.listeners.length = 0;
  shell.listenResult = () => Promise.resolve();
  shell.commands = { subscribe: () => null };
});

test('the listener is registered before the shell starts the stream', async () => {
  const { paths, callbacks } = recorder(cursorAnswer(41));
  let listening = -1;
  shell.commands.subscribe = () => {
    listening = shell.active('chat-event').length;
    return null;
  };
  start(callbacks);
  await settle();
  assert.deepEqual(paths, ['/api/events']);
  assert.deepEqual(shell.called('subscribe'), [{ name: 'subscribe', args: { after: 41 } }]);
  assert.equal(listening, 1);
});

test('shell payloads are told apart in their order', async (t) => {
  const cases = [
    { name: 'expiry', payload: { expired: true }, want: [['expired']] },
    { name: 'expiry wins over offline', payload: { expired: true, offline: true }, want: [['expired']] },
    { name: 'offline', payload: { offline: true }, want: [['connection', false]] },
    {
      name: 'packet',
      payload: { cursor: 7, events: [{ id: 7, type: 'message.created' }], reset: false, extra: 1 },
      want: [['connection', true], ['packet', { cursor: 7, events: [{ id: 7, type: 'message.created' }], reset: false, extra: 1 }]],
    },
  ];
  for (const { name, payload, want } of cases) {
    await t.test(name, async () => {
      shell.listeners.length = 0;
      const { log, callbacks } = recorder(cursorAnswer(1));
      const stop = start(callbacks);
      await settle();
      shell.emit('chat-event', payload);
      assert.deepEqual(log, want);
      stop();
    });
  }
});

test('a failed attempt is tried again after 5 seconds from the latest cursor', async (t) => {
  const { log, callbacks } = recorder(cursorAnswer(10));
  let refuse = true;
  shell.commands.subscribe = () => {
    if (refuse) throw 'Unable to connect securely. Please try again.';
    return null;
  };
  start(callbacks);
  await settle();
  assert.equal(shell.called('subscribe').length, 1);
  // The listener of the failed attempt still delivers; a lower cursor still replaces the cursor.
  shell.emit('chat-event', { cursor: 3, events: [] });
  assert.deepEqual(log, [['connection', true], ['packet', { cursor: 3, events: [] }]]);

  t.mock.timers.tick(4999);
  await settle();
  assert.equal(shell.called('subscribe').length, 1);
  refuse = false;
  t.mock.timers.tick(1);
  await settle();
  assert.deepEqual(shell.called('subscribe')[1].args, { after: 3 });
  assert.equal(shell.active('chat-event').length, 1, 'the earlier listener was removed');
  assert.equal(shell.listeners.length, 2);
});

test('failures of the cursor fetch and of the registration are retried without limit', async (t) => {
  let cursorFailures = 2;
  const { paths, callbacks } = recorder((path) =>
    cursorFailures-- > 0 ? Promise.reject(new Error('offline')) : cursorAnswer(5)(path),
  );
  let listenFailures = 1;
  shell.listenResult = () => (listenFailures-- > 0 ? Promise.reject(new Error('refused')) : Promise.resolve());
  start(callbacks);
  for (let round = 0; round < 3; round += 1) {
    await settle();
    t.mock.timers.tick(5000);
  }
  await settle();
  // Once known, the cursor is not fetched again.
  assert.deepEqual(paths, ['/api/events', '/api/events', '/api/events']);
  assert.deepEqual(shell.called('subscribe').map((call) => call.args), [{ after: 5 }]);
  assert.equal(shell.active('chat-event').length, 1);
});

test('stopping before the cursor step has finished registers nothing', async () => {
  const cursor = deferred();
  const { callbacks } = recorder(() => cursor.promise);
  const stop = start(callbacks);
  stop();
  cursor.resolve({ data: { cursor: 9 } });
  await settle();
  assert.equal(shell.listeners.length, 0);
  assert.equal(shell.called('subscribe').length, 0);
});

test('stopping while a retry is pending cancels the retry', async (t) => {
  const { callbacks } = recorder(cursorAnswer(2));
  shell.commands.subscribe = () => {
    throw 'Sign in again.';
  };
  const stop = start(callbacks);
  await settle();
  stop();
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(shell.called('subscribe').length, 1);
  assert.equal(shell.active('chat-event').length, 0, 'the stop removed the listener');
});

test('a registration that completes after the stop delivers nothing', async () => {
  const registration = deferred();
  shell.listenResult = () => registration.promise;
  const { log, callbacks } = recorder(cursorAnswer(2));
  const stop = start(callbacks);
  await settle();
  stop();
  registration.resolve();
  await settle();
  shell.emit('chat-event', { cursor: 3, events: [] });
  assert.deepEqual(log, []);
  assert.equal(shell.active('chat-event').length, 0);
  // The late registration is removed again, by the id it was given.
  assert.equal(shell.listeners.length, 1);
  assert.deepEqual(shell.called('event:unlisten').map((call) => call.args), [{ event: 'chat-event', id: shell.listeners[0].id }]);
});

test('a failure inside the packet callback does not stop later payloads', async () => {
  const { log, callbacks } = recorder(cursorAnswer(1));
  callbacks.packet = failingFirstPacket(log);
  start(callbacks);
  await settle();
  shell.reported.length = 0;
  shell.emit('chat-event', { cursor: 2, events: [] });
  // The failure reaches the page's error reporting, not the delivery.
  assert.equal(shell.reported.length, 1);
  assert.match(shell.reported[0].message, /render failed/u);
  shell.emit('chat-event', { cursor: 3, events: [] });
  assert.deepEqual(log, [['connection', true], ['packet', 2], ['connection', true], ['packet', 3]]);
});

test('notifications in the desktop are the shell\'s', async () => {
  shell.commands.enable_alerts = () => true;
  assert.equal(await enableNotifications(), true);
  assert.equal(shell.called('enable_alerts').length, 1);

  globalThis.Notification = FakeNotification;
  FakeNotification.permission = 'granted';
  globalThis.localStorage = new FakeStorage();
  localStorage.setItem('chat-alerts', 'on');
  notify('c1', () => assert.fail('nothing to open'));
  assert.equal(FakeNotification.shown.length, 0);
});
