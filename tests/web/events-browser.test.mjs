// SPDX-License-Identifier: MIT
// Live updates and notifications in a browser tab, with fake EventSource,
// Notification, local storage and timers.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { settle } from './support/shell.mjs';
import { FakeEventSource, FakeNotification, cursorAnswer, deferred, failingFirstPacket, recorder, subscriptions } from './support/live.mjs';
import { FakeStorage } from './support/storage.mjs';

globalThis.EventSource = FakeEventSource;
const { enableNotifications, notify, subscribe } = await import('../../assets/events.mjs');

const start = subscriptions(subscribe);

beforeEach((t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  FakeEventSource.opened = [];
});

test('the stream opens at the fetched cursor and delivers packets', async () => {
  const { log, paths, callbacks } = recorder(cursorAnswer(12));
  start(callbacks);
  await settle();
  assert.deepEqual(paths, ['/api/events']);
  assert.deepEqual(FakeEventSource.opened.map((source) => source.url), ['/api/events/stream?after=12']);
  FakeEventSource.opened[0].message('{"cursor":13,"events":[{"id":13}],"reset":true}');
  assert.deepEqual(log, [['connection', true], ['packet', { cursor: 13, events: [{ id: 13 }], reset: true }]]);
});

test('a message that is not JSON or whose handling throws counts as an interruption', async () => {
  const { log, callbacks } = recorder(cursorAnswer(1));
  callbacks.packet = failingFirstPacket(log);
  start(callbacks);
  await settle();
  const [source] = FakeEventSource.opened;
  source.message('not json');
  source.message('null');
  source.message('{"cursor":2,"events":[]}');
  source.message('{"cursor":3,"events":[]}');
  assert.deepEqual(log, [
    ['connection', false],
    ['connection', false],
    ['connection', true],
    ['packet', 2],
    ['connection', false],
    ['connection', true],
    ['packet', 3],
  ]);
  assert.notEqual(source.readyState, FakeEventSource.CLOSED, 'the source stays open');
});

test('the expired event closes the source before telling the controller', async () => {
  const { log, callbacks } = recorder(cursorAnswer(1));
  let closedFirst = null;
  callbacks.expired = () => {
    closedFirst = FakeEventSource.opened[0].readyState === FakeEventSource.CLOSED;
    log.push(['expired']);
  };
  start(callbacks);
  await settle();
  FakeEventSource.opened[0].event('expired');
  assert.equal(closedFirst, true);
  assert.deepEqual(log, [['expired']]);
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
});

test('an error reports the interruption and probes the sign-in', async (t) => {
  const { log, paths, callbacks } = recorder(cursorAnswer(4));
  start(callbacks);
  await settle();
  FakeEventSource.opened[0].fail({ refused: false });
  await settle();
  assert.deepEqual(log, [['connection', false]]);
  assert.deepEqual(paths, ['/api/events', '/api/me']);
  // The platform reconnects by itself: no second source.
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
});

test('a failing probe is ignored', async () => {
  const { log, callbacks } = recorder((path) =>
    path === '/api/me' ? Promise.reject(new Error('Your session ended. Sign in again.')) : cursorAnswer(4)(path),
  );
  start(callbacks);
  await settle();
  FakeEventSource.opened[0].fail({ refused: false });
  await settle();
  assert.deepEqual(log, [['connection', false]]);
});

test('a source closed after a refused answer reopens after 5 seconds from the latest cursor', async (t) => {
  const { log, paths, callbacks } = recorder(cursorAnswer(20));
  start(callbacks);
  await settle();
  const [first] = FakeEventSource.opened;
  first.message('{"cursor":25,"events":[]}');
  first.message('{"cursor":24,"events":[]}');
  first.fail({ refused: true });
  await settle();
  assert.deepEqual(paths, ['/api/events', '/api/me']);
  t.mock.timers.tick(4999);
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
  t.mock.timers.tick(1);
  await settle();
  assert.deepEqual(FakeEventSource.opened.map((source) => source.url), [
    '/api/events/stream?after=20',
    '/api/events/stream?after=24',
  ]);
  assert.equal(paths.filter((path) => path === '/api/events').length, 1, 'the cursor is not fetched again');

  // Refused again: again after 5 seconds, and only one source is live at a time.
  FakeEventSource.opened[1].fail({ refused: true });
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(FakeEventSource.opened.length, 3);
  assert.equal(FakeEventSource.live().length, 1);
  assert.deepEqual(
    log.filter(([kind]) => kind === 'connection'),
    [['connection', true], ['connection', true], ['connection', false], ['connection', false]],
  );
});

test('a refused stream of an expired sign-in is not reopened once the controller stops', async (t) => {
  let stop;
  const { callbacks } = recorder((path) => {
    if (path !== '/api/me') return cursorAnswer(3)(path);
    // The controller's api signs the page out on a 401 and stops live updates.
    stop();
    return Promise.reject(new Error('Your session ended. Sign in again.'));
  });
  stop = start(callbacks);
  await settle();
  FakeEventSource.opened[0].fail({ refused: true });
  await settle();
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
});

test('a refused stream whose probe signs the page out later is not reopened', async (t) => {
  const probe = deferred();
  const { callbacks } = recorder((path) => (path === '/api/me' ? probe.promise : cursorAnswer(3)(path)));
  const stop = start(callbacks);
  await settle();
  FakeEventSource.opened[0].fail({ refused: true });
  await settle();
  t.mock.timers.tick(4000);
  // The 401 of the probe arrives while the reopen is pending; the controller stops.
  probe.promise.then(stop, stop);
  probe.reject(new Error('Your session ended. Sign in again.'));
  await settle();
  t.mock.timers.tick(60000);
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
});

test('a failed cursor fetch is retried after 5 seconds', async (t) => {
  let fail = true;
  const { paths, callbacks } = recorder((path) => (fail ? Promise.reject(new Error('offline')) : cursorAnswer(8)(path)));
  start(callbacks);
  await settle();
  assert.equal(FakeEventSource.opened.length, 0);
  fail = false;
  t.mock.timers.tick(5000);
  await settle();
  assert.deepEqual(paths, ['/api/events', '/api/events']);
  assert.equal(FakeEventSource.opened[0].url, '/api/events/stream?after=8');
});

test('stop closes the source; stopping before the cursor arrives opens none', async () => {
  const { callbacks } = recorder(cursorAnswer(1));
  const stop = start(callbacks);
  await settle();
  stop();
  assert.equal(FakeEventSource.opened[0].readyState, FakeEventSource.CLOSED);

  const cursor = deferred();
  const late = start(recorder(() => cursor.promise).callbacks);
  late();
  cursor.resolve({ data: { cursor: 2 } });
  await settle();
  assert.equal(FakeEventSource.opened.length, 1);
});

test('enableNotifications asks the browser', async (t) => {
  await t.test('no web notifications', async () => {
    delete globalThis.Notification;
    await assert.rejects(enableNotifications(), { message: 'This browser does not support desktop notifications.' });
  });
  for (const [answer, want] of [['granted', true], ['denied', false], ['default', false]]) {
    await t.test(`answer ${answer}`, async () => {
      globalThis.Notification = FakeNotification;
      FakeNotification.answer = answer;
      assert.equal(await enableNotifications(), want);
    });
  }
});

test('notify shows a notification only when allowed and switched on', async (t) => {
  const cases = [
    { name: 'no web notifications', api: false, permission: 'granted', alerts: 'on', shown: false },
    { name: 'permission default', api: true, permission: 'default', alerts: 'on', shown: false },
    { name: 'permission denied', api: true, permission: 'denied', alerts: 'on', shown: false },
    { name: 'switch missing', api: true, permission: 'granted', alerts: null, shown: false },
    { name: 'switch off', api: true, permission: 'granted', alerts: 'off', shown: false },
    { name: 'switch in other case', api: true, permission: 'granted', alerts: 'ON', shown: false },
    { name: 'storage refused', api: true, permission: 'granted', alerts: 'refused', shown: false },
    { name: 'allowed and on', api: true, permission: 'granted', alerts: 'on', shown: true },
  ];
  for (const { name, api, permission, alerts, shown } of cases) {
    await t.test(name, () => {
      FakeNotification.shown = [];
      FakeNotification.permission = permission;
      if (api) globalThis.Notification = FakeNotification;
      else delete globalThis.Notification;
      const storage = new FakeStorage();
      if (alerts === 'refused') storage.failReads = true;
      else if (alerts !== null) storage.setItem('chat-alerts', alerts);
      globalThis.localStorage = storage;
      notify('c7', () => {});
      assert.equal(FakeNotification.shown.length, shown ? 1 : 0);
      if (shown) {
        const [notification] = FakeNotification.shown;
        assert.equal(notification.title, 'Quorvale Chat');
        assert.deepEqual(notification.options, {
          body: 'You have a new message. Open Chat to reply.',
          tag: 'chat-c7',
          icon: '/art/satin/logo.webp',
        });
      }
    });
  }
});

test('a click on a notification focuses, opens the conversation and closes it', () => {
  globalThis.Notification = FakeNotification;
  FakeNotification.permission = 'granted';
  FakeNotification.shown = [];
  globalThis.localStorage = new FakeStorage();
  localStorage.setItem('chat-alerts', 'on');
  const steps = [];
  globalThis.focus = () => steps.push('focus');
  notify('c1', (id) => steps.push(`open ${id}`));
  notify('c2', (id) => steps.push(`open ${id}`));
  notify('c1', (id) => steps.push(`open ${id}`));
  // The same tag lets the platform replace an older notification of c1.
  assert.deepEqual(FakeNotification.shown.map((n) => n.options.tag), ['chat-c1', 'chat-c2', 'chat-c1']);
  const clicked = FakeNotification.shown[1];
  clicked.close = () => steps.push('close');
  clicked.onclick();
  assert.deepEqual(steps, ['focus', 'open c2', 'close']);
  delete globalThis.focus;
});

test('a browser that refuses to construct notifications shows nothing and does not throw', () => {
  globalThis.Notification = class extends FakeNotification {
    constructor() {
      throw new TypeError('Illegal constructor. Use ServiceWorkerRegistration.showNotification() instead.');
    }
  };
  globalThis.Notification.permission = 'granted';
  globalThis.localStorage = new FakeStorage();
  localStorage.setItem('chat-alerts', 'on');
  assert.doesNotThrow(() => notify('c1', () => {}));
});
