// SPDX-License-Identifier: MIT
// The whole road of the real program as a person uses it, on a private
// desktop with a window manager, a tray host, a Secret Service, a mock
// notification server and Chromium as the system browser: sign in through
// the browser, see the inbox, get a message from someone else while another
// program has the focus, click its notification, land in that conversation,
// reply, quit from the tray, start again signed in without the browser, and
// sign out, which leaves no token behind. Every step on the page is a real
// pointer click or key press; the inspector only reads the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import {
  activate, activeWindow, clickAt, geometry, invokeNotification, mapState, notifications, otherProgramWindow,
  pressKey, shownPopupMenu, trayIcon, typeText,
} from './desktop.mjs';
import { PROGRAM, ProgramRun, assertNoTokenIn, lastSeq, startChatServer, storedDeviceToken, until } from './support.mjs';
import { BrowserReports, CHROMIUM_BROWSER, registerBrowser } from './system-browser.mjs';

const ALEX = 'alex@quorvale.example';
const QUESTION = 'Are you free for a call at three?';
const REPLY = 'Yes, call me at three';

let server;
let run;
let reports;
let other;
// Every device token the program has held: none may show in its output.
const tokens = new Set();

before(async () => {
  registerBrowser(CHROMIUM_BROWSER);
  reports = new BrowserReports();
  reports.signInAs('alex');
  server = await startChatServer();
});

after(async () => {
  other?.close();
  await run?.stop();
  await server?.stop();
  reports?.remove();
});

const text = (selector) => run.value(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
const shown = (id) => run.value(`!document.getElementById(${JSON.stringify(id)}).hidden`);
const messageTexts = () => run.value('[...document.querySelectorAll("#messages .message-body")].map((b) => b.textContent)');

async function keepToken() {
  const token = await storedDeviceToken();
  tokens.add(token);
  return token;
}

test('the person signs in through the browser and sees the inbox', async () => {
  assert.equal(await storedDeviceToken(), null);
  run = await ProgramRun.start(PROGRAM);
  await until(async () => (await shown('desktop-signin')) && !(await shown('workspace')), { what: 'the sign-in screen' });

  await run.click('#desktop-signin-button');
  const [report] = await until(() => { const all = reports.all(); return all.length > 0 && all; }, { timeout: 60_000, what: 'the browser to sign in' });
  assert.equal(report.error, undefined, `${report.error} after ${report.steps.join(', ')}`);
  assert.equal(report.account, ALEX, 'the browser asked the signed-in person to approve');

  // The page reloads into the workspace, signed in as that person.
  await run.workspaceShown();
  assert.equal(await text('#profile'), 'Alex Morgan');
  const token = await keepToken();
  assert.match(token ?? '', /^[0-9a-f]{64}$/);
  assert.deepEqual((await server.control.devices()).map((d) => [d.token, d.email]), [[token, ALEX]]);
  const names = await run.value('[...document.querySelectorAll("#conversations .conversation strong")].map((n) => n.textContent)');
  for (const name of ['Jules Carter', 'Sam Okafor', 'Priya Raman']) assert.ok(names.includes(name), `${name} in the inbox ${JSON.stringify(names)}`);

  // Opens the conversation with Jules and switches the notifications on.
  await run.click('[data-conversation="c1"]');
  await until(async () => (await text('#conversation-title')) === 'Jules Carter', { what: 'the conversation with Jules' });
  await run.click('#notifications');
  await until(async () => (await text('#notifications')) === 'Notifications on', { what: 'the notifications switched on' });
  assert.equal(await text('#status'), '');
});

test('a message from Sam while another program has the focus: its notification opens the conversation, and the reply reaches Sam', async () => {
  const window = await run.window();
  // The page is live before anything is sent, or the message would only come with a refresh.
  await until(async () => (await text('#connection-status')) === 'Live', { what: 'the live connection' });
  other = await otherProgramWindow();
  await activate(other.window);
  // The program itself sees its window lose the focus.
  await until(async () => (await activeWindow()) === other.window && !(await run.value('document.hasFocus()')),
    { what: 'the program to lose the focus' });

  const sam = server.client();
  await sam.signInDemo('sam');
  const sent = await sam.request('/api/conversations/c2/messages', { method: 'POST', json: { body: QUESTION, client_id: randomUUID() } });
  assert.equal(sent.status, 201);

  const [notification, ...more] = await until(async () => { const n = await notifications(); return n.length > 0 && n; },
    { timeout: 15_000, what: 'the notification' });
  assert.equal(more.length, 0);
  assert.equal(notification.summary, 'Quorvale Chat');
  assert.equal(notification.body, 'You have a new message. Open Chat to reply.');
  assert.ok(notification.actions.includes('default'), JSON.stringify(notification.actions));
  // Until the person acts, the page stays where it was; the inbox already shows the message.
  await until(async () => (await text('[data-conversation="c2"] .conversation-preview')) === QUESTION, { what: 'the message in the inbox' });
  assert.equal(await text('#conversation-title'), 'Jules Carter');

  // A click on the notification itself.
  await invokeNotification(notification.id, 'default');
  await until(async () => (await mapState(window)) === 'IsViewable' && (await activeWindow()) === window,
    { what: 'the window in front with the focus' });
  await until(async () => (await text('#conversation-title')) === 'Sam Okafor' && (await messageTexts()).includes(QUESTION),
    { what: 'the conversation with Sam and the new message' });

  // The reply, typed and sent with Enter.
  const since = await lastSeq(server);
  await run.click('#draft');
  await until(() => run.value('document.activeElement === document.getElementById("draft")'), { what: 'the message field to take the focus' });
  await typeText(REPLY);
  await until(async () => (await run.value('document.getElementById("draft").value')) === REPLY, { what: 'the typed reply' });
  await pressKey('Return');
  await until(async () => (await messageTexts()).includes(REPLY) && (await run.value('document.getElementById("draft").value')) === '',
    { what: 'the reply in the timeline' });
  const [post, ...posts] = await server.control.requests({ path: '/api/conversations/c2/messages', method: 'POST', since });
  assert.equal(posts.length, 0, 'the reply was sent once');
  assert.equal(post.status, 201);
  assert.equal(JSON.parse(post.body).body, REPLY);
  const seenBySam = (await sam.request('/api/conversations/c2/messages')).json();
  assert.ok(seenBySam.some((m) => m.author === ALEX && m.body === REPLY), 'Sam has the reply');
});

test('Quit from the tray ends the program; the next start resumes without the browser, and signing out removes the token', async () => {
  other?.close();
  await keepToken();
  // A right click on the icon in the tray host opens its menu; "Quit", its
  // second item, ends the program. It is chosen with the keyboard, as the
  // window scripts choose it: the menu takes the keyboard before it shows,
  // so the keys need nothing of where its items were placed.
  const icon = await until(trayIcon, { what: 'the tray icon' });
  await until(async () => (await shownPopupMenu()) === null, { what: 'no menu left open' });
  const spot = await geometry(icon);
  await clickAt(spot.x + spot.width / 2, spot.y + spot.height / 2, 3);
  await until(shownPopupMenu, { what: 'the tray menu' });
  for (const key of ['Down', 'Down', 'Return']) await pressKey(key);
  let ended;
  run.exited.then((status) => { ended = status; });
  await until(() => ended, { timeout: 20_000, what: 'the program to end' });
  assert.deepEqual(ended, { code: 0, signal: null }, 'Quit ends the program with 0');
  await run.stop();
  assertNoTokenIn(run.output, tokens);

  // Signed in again at start with the stored token; the browser is not opened.
  const stored = await storedDeviceToken();
  const since = await lastSeq(server);
  run = await ProgramRun.start(PROGRAM);
  await run.workspaceShown();
  assert.equal(await text('#profile'), 'Alex Morgan');
  const [refresh] = await server.control.requests({ path: '/auth/desktop/refresh', since });
  assert.equal(refresh.body, JSON.stringify({ token: stored }));
  assert.equal(refresh.status, 200);
  assert.equal(reports.all().length, 1, 'the browser was opened only for the first sign-in');
  assert.ok(!run.output.includes('[login]'), run.output);
  assert.deepEqual(await server.control.requests({ path: '/auth/desktop/exchange', since }), []);
  const token = await keepToken();

  // Sign out: back at the sign-in screen, the token gone from the Secret Service and from the server.
  await run.value('window.beforeSignOut = true');
  await run.click('#logout');
  // The page reloads on its own after signing out.
  await until(() => run.holds(`typeof window.beforeSignOut === "undefined" && document.getElementById("boot").hidden
    && !document.getElementById("desktop-signin").hidden && document.getElementById("workspace").hidden`),
  { what: 'the sign-in screen after signing out' });
  assert.equal(await storedDeviceToken(), null);
  assert.deepEqual((await server.control.devices()).filter((d) => d.email === ALEX), []);
  const [logout] = await server.control.requests({ path: '/api/logout', since });
  assert.equal(logout.body, JSON.stringify({ device: token }));
  assert.equal(logout.status, 200);
  // Nothing more comes live for the person who signed out.
  await until(async () => (await server.control.streams()).every((stream) => stream.email !== ALEX), { what: 'the event stream to end' });
  await run.stop();
  assertNoTokenIn(run.output, tokens);
});
