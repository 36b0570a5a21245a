// SPDX-License-Identifier: MIT
// The whole desktop sign-in in the real program on a private desktop, where
// a test browser (test-browser.mjs) is the default handler of https links:
// the page's login opens it with the hand-off, it approves as a demo person
// and returns to the program's loopback listener, and the program trades the
// code for a session and a device token in the Secret Service. A session
// that the server forgot sends the page back to the sign-in screen with the
// reason, and signing in again brings back the unsent draft.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { ORIGIN, PROGRAM, ProgramRun, lastSeq, startChatServer, storeDeviceToken, storedDeviceToken, until } from './support.mjs';
import { BrowserReports, CHROMIUM_BROWSER, TEST_BROWSER, registerBrowser } from './system-browser.mjs';

const SAM = 'sam@quorvale.example';
const ALEX = 'alex@quorvale.example';
const REPLY = 'HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n'
  + 'Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 69\r\n\r\n'
  + 'Return to Quorvale Chat to finish signing in. You may close this tab.';

let server;
let run;
let reports;

const browserReports = () => reports.all();

before(async () => {
  registerBrowser(TEST_BROWSER);
  reports = new BrowserReports();
  reports.signInAs('sam');
  server = await startChatServer();
});

after(async () => {
  await run?.stop();
  await server?.stop();
  reports?.remove();
});

test('login signs in through the browser, and the session outlives a restart', async () => {
  assert.equal(await storedDeviceToken(), null);
  run = await ProgramRun.start(PROGRAM);
  assert.deepEqual(await run.invoke('resume'), { value: false });

  assert.deepEqual(await run.invoke('login'), { value: null });

  // The browser was handed the chat server's page and came back with a code.
  const [report] = await until(() => { const all = browserReports(); return all.length > 0 && all; }, { what: 'the test browser\'s report' });
  assert.equal(report.error, undefined, report.error);
  assert.ok(report.url.startsWith(`${ORIGIN}/#desktop=`));
  assert.deepEqual(Object.keys(report.handoff), ['challenge', 'port', 'state']);
  assert.equal(Buffer.from(report.reply_base64, 'base64').toString('latin1'), REPLY);

  // The exchange proved the verifier behind the challenge.
  const [exchange] = await server.control.requests({ path: '/auth/desktop/exchange' });
  assert.equal(exchange.status, 200);
  assert.equal(exchange.headers.origin, ORIGIN);
  const { code, verifier } = JSON.parse(exchange.body);
  assert.equal(code, report.code);
  assert.equal(createHashBase64url(verifier), report.handoff.challenge);

  // The device token is in the Secret Service, and it is the server's.
  const token = await storedDeviceToken();
  assert.match(token ?? '', /^[0-9a-f]{64}$/);
  assert.deepEqual((await server.control.devices()).map((d) => [d.token, d.email]), [[token, SAM]]);

  // The next call carries the session of the exchange. (The page asked for
  // the account itself at start, without a session.)
  const since = await lastSeq(server);
  const me = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(me.status, 200);
  assert.equal(JSON.parse(me.body).email, SAM);
  const [meCall] = await server.control.requests({ path: '/api/me', since });
  assert.match(meCall.headers.cookie ?? '', /(^|; )qv_session=[0-9a-f]{64}($|;)/);

  // The log tells the story without a secret in it.
  const lines = run.output.split('\n').filter((l) => l.startsWith('[login] '));
  assert.deepEqual(lines.map((l) => l.replace(/\d+/g, 'N')), [
    '[login] listener on N.N.N.N:N',
    '[login] browser opened',
    '[login] connection from N.N.N.N:N',
    '[login] callback accepted',
    '[login] exchange status N OK',
  ]);
  assert.equal(lines[0], `[login] listener on 127.0.0.1:${report.handoff.port}`);
  const output = run.output.toLowerCase();
  for (const secret of [token, code, verifier, report.handoff.state, report.handoff.challenge, report.fragment, report.url]) {
    assert.ok(!output.includes(secret.toLowerCase()), 'a secret of the sign-in is in the program\'s output');
  }

  // A new start resumes with the stored token, without the browser.
  await run.stop();
  run = await ProgramRun.start(PROGRAM);
  // The page resumes by itself at start; one resume at a time, or the
  // second would carry the token the first has just replaced.
  await until(() => run.value('document.getElementById("boot").hidden'), { what: 'the page\'s start-up' });
  assert.equal(await run.value('document.getElementById("workspace").hidden'), false, 'the page resumed the session at start');
  assert.deepEqual(await run.invoke('resume'), { value: true });
  const again = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(JSON.parse(again.body).email, SAM);
  assert.equal(browserReports().length, 1, 'the browser was opened once');
  assert.ok(!run.output.toLowerCase().includes(token.toLowerCase()));
});

test('with Chromium running the chat page as the browser, the user approves there and the program signs in', async () => {
  await run?.stop();
  run = null;
  await server.control.reset();
  registerBrowser(CHROMIUM_BROWSER);
  reports.signInAs('alex');
  const earlier = browserReports().length;
  run = await ProgramRun.start(PROGRAM);

  assert.deepEqual(await run.invoke('login'), { value: null });

  const report = (await until(() => { const all = browserReports(); return all.length > earlier && all; }, { what: 'the Chromium browser\'s report' })).at(-1);
  assert.equal(report.error, undefined, `${report.error} after ${report.steps.join(', ')}`);
  assert.equal(report.browser, 'chromium');
  assert.ok(report.url.startsWith(`${ORIGIN}/#desktop=`));
  assert.equal(report.address_after_capture, `${ORIGIN}/`, 'the page took the hand-off out of the address');
  assert.equal(report.account, ALEX, 'the page asked the signed-in user to approve');
  assert.equal(report.reply_text, 'Return to Quorvale Chat to finish signing in. You may close this tab.');
  const [exchange] = await server.control.requests({ path: '/auth/desktop/exchange' });
  assert.equal(exchange.status, 200);
  assert.equal(JSON.parse(exchange.body).code, report.code);

  const token = await storedDeviceToken();
  assert.deepEqual((await server.control.devices()).map((d) => [d.token, d.email]), [[token, ALEX]]);
  const me = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(JSON.parse(me.body).email, ALEX);
  assert.ok(!run.output.toLowerCase().includes(report.code), 'the code stays out of the program\'s output');
});

// The page's stored interface state of the account.
const storedSession = (email) => run.value(`localStorage.getItem(${JSON.stringify(`chat-session-v1:${email}`)})`);
const posts = (conversation) => server.control.requests({ method: 'POST', path: `/api/conversations/${conversation}/messages` });

// Signed in with a stored token, a send the server refused leaves its text
// and retry record in c1, and the edit dialog stands open.
async function unsentDraftInC1() {
  await run?.stop();
  await server.control.reset();
  await storeDeviceToken(await server.control.createDevice(ALEX));
  run = await ProgramRun.start(PROGRAM);
  await run.workspaceShown();
  await until(async () => (await run.value('document.getElementById("connection-status").textContent')) === 'Live', { what: 'the live connection' });
  await server.control.rule({ method: 'POST', path: '/api/conversations/c1/messages', status: 503 });
  await run.value(`(() => {
    const field = document.getElementById('draft');
    field.value = 'Booked the room';
    field.dispatchEvent(new Event('input'));
    document.getElementById('composer').requestSubmit();
  })()`);
  await until(async () => (await run.value('document.getElementById("status").textContent')) === 'Injected failure (status 503).', { what: 'the refused send' });
  await run.value('[...document.querySelectorAll("#messages article.message.own button")].find((b) => b.textContent === "Edit").click()');
  await until(() => run.value('document.getElementById("edit-dialog").open'), { what: 'the edit dialog' });
  const stored = JSON.parse(await storedSession(ALEX));
  assert.deepEqual(stored.drafts, [['c1', 'Booked the room']]);
  assert.deepEqual(stored.retries.map(([id, retry]) => [id, retry.body]), [['c1', 'Booked the room']]);
  return stored;
}

// While the page regains the session after the stream's expiry, it offers
// nothing to type into: what it took then, it could not keep.
async function workspaceGoneWhileResuming(since) {
  await until(async () => (await server.control.requests({ path: '/auth/desktop/refresh', since })).length === 1,
    { what: 'the resume after the expiry' });
  assert.deepEqual(await run.value(`({ workspace: document.getElementById('workspace').hidden, dialogs: document.querySelectorAll('dialog[open]').length })`),
    { workspace: true, dialogs: 0 });
}

test('a session the server forgot: the sign-in screen says so, and signing in again brings back the draft', async () => {
  registerBrowser(TEST_BROWSER);
  reports.signInAs('alex');
  const stored = await unsentDraftInC1();
  // The server forgot the session and refuses the device token; its answer is slow.
  await server.control.rule({ path: '/auth/desktop/refresh', status: 401, delay_ms: 1500 });
  const since = await lastSeq(server);
  await server.control.expire({});
  await workspaceGoneWhileResuming(since);
  await until(() => run.value('!document.getElementById("desktop-signin").hidden && document.getElementById("boot").hidden'),
    { what: 'the sign-in screen' });
  assert.equal(await run.value('document.getElementById("desktop-signin-status").textContent'), 'Your session ended. Sign in again.');
  assert.deepEqual(await run.value(`({ workspace: document.getElementById('workspace').hidden, dialogs: document.querySelectorAll('dialog[open]').length })`),
    { workspace: true, dialogs: 0 });
  assert.equal(await storedDeviceToken(), null, 'the refused token is gone');
  assert.deepEqual(JSON.parse(await storedSession(ALEX)), stored);

  // Signing in again brings the draft back, and its send carries the first attempt's client id.
  const earlier = browserReports().length;
  await run.click('#desktop-signin-button');
  await until(() => browserReports().length > earlier, { what: 'the browser to sign in' });
  await run.workspaceShown();
  assert.equal(await run.value('document.getElementById("draft").value'), 'Booked the room');
  await run.value('document.getElementById("composer").requestSubmit()');
  await until(async () => (await run.value('document.getElementById("draft").value')) === '', { what: 'the send' });
  const ids = (await posts('c1')).map((call) => [call.status, JSON.parse(call.body).client_id]);
  assert.deepEqual(ids, [[503, stored.retries[0][1].client_id], [201, stored.retries[0][1].client_id]]);
});

test('a session the stored token brings back: the page starts again with the draft', async () => {
  const stored = await unsentDraftInC1();
  await server.control.rule({ path: '/auth/desktop/refresh', delay_ms: 1500 });
  const since = await lastSeq(server);
  await run.value('window.beforeExpiry = true');
  await server.control.expire({});
  await workspaceGoneWhileResuming(since);
  await until(() => run.holds('typeof window.beforeExpiry === "undefined"'), { what: 'the reload after the resume' });
  await run.workspaceShown();
  assert.equal(await run.value('document.getElementById("draft").value'), 'Booked the room');
  assert.deepEqual(JSON.parse(await storedSession(ALEX)).retries, stored.retries);
});

function createHashBase64url(text) {
  return createHash('sha256').update(text, 'ascii').digest('base64url');
}
