// SPDX-License-Identifier: MIT
// The real program against the fake chat server on a private desktop: the
// embedded page loads under its policy, its server calls go through the
// program's proxy, and the device token in the Secret Service carries the
// session across restarts until the server refuses it or the user signs out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { ORIGIN, PAGE_URL, PROGRAM, ProgramRun, assertNoTokenIn, lastSeq, processesOf, startChatServer, storeDeviceToken, storedDeviceToken, until } from './support.mjs';

const ALEX = 'alex@quorvale.example';
const SAM = 'sam@quorvale.example';
const GENERIC_FAILURE = 'Unable to connect securely. Please try again.';

let server;
let run;
// The device token stored while the first run is signed out, as a sign-in would leave it.
let first;

before(async () => {
  server = await startChatServer();
});

after(async () => {
  await run?.stop();
  await server?.stop();
});

// Every device token the program has held: none may show in its output.
const tokens = new Set();

async function restart() {
  await run?.stop();
  if (run) assertNoTokenIn(run.output, tokens);
  run = undefined;
  run = await ProgramRun.start(PROGRAM);
}

function headerNames(record) {
  return record.raw_headers.map(([name]) => name.toLowerCase());
}

// The server's records of the calls matching `filter`, once it has finished
// answering each of them (the program may have its answer a moment before).
async function answered(filter) {
  return until(async () => {
    const records = await server.control.requests(filter);
    return records.every((r) => r.outcome !== 'pending') && records;
  }, { what: `answered calls matching ${JSON.stringify(filter)}` });
}

function refreshRecords(since) {
  return answered({ path: '/auth/desktop/refresh', since });
}


test('the embedded page loads under the program policy without a violation', async () => {
  await restart();
  // Load it again with the console watched from the start, so that nothing
  // refused while the page and its modules loaded can go unseen.
  await run.inspector.send('Console.enable');
  await run.value('window.beforeReload = true');
  await run.value('location.reload()');
  await until(async () => (await run.value(`typeof window.beforeReload === "undefined" && location.href + " " + document.readyState`)) === `${PAGE_URL} complete`,
    { what: 'the reloaded page' });
  assert.equal(await run.value('location.origin'), 'quorvale://localhost');
  assert.equal(await run.value('document.title'), 'Quorvale Chat');
  // Nothing is stored to resume with, so the account question answers 401
  // and the desktop sign-in screen shows, never the workspace.
  await until(() => run.value('document.getElementById("boot").hidden'), { what: 'the end of start-up' });
  assert.deepEqual(await run.value(`["desktop-signin", "demo", "workspace"].map((id) => document.getElementById(id).hidden)`), [false, true, true]);
  assert.equal(await run.value('typeof __SHELL__.core.invoke'), 'function');

  // The modules see the shell: the transport decided for the desktop.
  assert.deepEqual(await run.evaluate('import("/transport.mjs").then((m) => m.native)'), { value: true });

  // The page's scripts and style all loaded as what they are.
  const { frameTree } = await run.inspector.send('Page.getResourceTree');
  const code = (frameTree.resources ?? []).filter((r) => r.type === 'Script' || r.type === 'StyleSheet');
  const names = code.map((r) => r.url.replace(/^quorvale:\/\/localhost\//, '').replace(/\?.*/, '')).sort();
  for (const file of ['app.css', 'app.mjs', 'events.mjs', 'inbox-order.mjs', 'page-commands.mjs', 'render.mjs', 'session-state.mjs', 'theme.js', 'transport.mjs']) {
    assert.ok(names.includes(file), `${file} in ${JSON.stringify(names)}`);
  }
  for (const r of code) {
    assert.ok(!r.failed && r.mimeType === (r.type === 'Script' ? 'text/javascript' : 'text/css'), JSON.stringify(r));
  }

  // Nothing was refused, and no script failed, while it loaded.
  const problems = () => run.consoleMessages().filter((m) => m.source === 'security' || m.level === 'error');
  assert.deepEqual(problems(), []);

  // The watch does see a refusal: the page may open no connection of its own.
  const accountCalls = await server.control.count({ path: '/api/me' });
  await run.value(`(window.violations = [], document.addEventListener("securitypolicyviolation",
    (e) => window.violations.push(e.effectiveDirective)), true)`);
  assert.equal(await run.value(`fetch(${JSON.stringify(`${ORIGIN}/api/me`)}).then(() => "fetched", (e) => e.name)`), 'TypeError');
  await until(async () => (await run.value('window.violations.join()')) === 'connect-src', { what: 'the connect-src refusal' });
  await until(() => problems().some((m) => m.source === 'security' && m.text.includes('connect-src')), { what: 'the refusal in the console' });
  assert.equal(await server.control.count({ path: '/api/me' }), accountCalls, `the page reached the server around the program: ${JSON.stringify((await server.control.requests()).map((r) => [r.seq, r.method, r.path, r.status]))}`);
});

test('request reaches the server with the program origin and answers status, body, headers', async () => {
  const since = await lastSeq(server);
  const answer = await run.value(`__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: { "User-Agent": "page", "X-Extra": "1" } })
    .then((a) => ({ keys: Object.keys(a), status: a.status, body: a.body, headers: a.headers }))`);
  // No session yet: the server's 401 is an answer, not a failure.
  assert.deepEqual(answer, { keys: ['status', 'body', 'headers'], status: 401, body: '{"error":"Sign in again."}', headers: {} });

  const [call, ...more] = await server.control.requests({ since });
  assert.equal(more.length, 0);
  assert.equal(call.method, 'GET');
  assert.equal(call.target, '/api/me');
  assert.equal(call.headers.origin, ORIGIN);
  const names = headerNames(call);
  for (const absent of ['user-agent', 'accept-encoding', 'x-extra', 'cookie', 'content-type', 'expect']) {
    assert.ok(!names.includes(absent), `${absent} in ${JSON.stringify(call.raw_headers)}`);
  }
  assert.equal(call.body_length, 0);
});

test('every answer reaches the page with its members in the order the program wrote them', async () => {
  // A value built by the web view would come out in any order from call to
  // call; forty calls in a row make a shuffle all but certain to show.
  const orders = await run.value(`(async () => {
    const orders = [];
    for (let i = 0; i < 40; i += 1) {
      const answer = await __SHELL__.core.invoke("request", { path: "/auth/mode", method: "GET", headers: {} });
      orders.push(Object.keys(answer).join());
    }
    return orders;
  })()`);
  assert.deepEqual(orders, Array(40).fill('status,body,headers'));
});

test('refused paths reject with the bare text and send nothing', async () => {
  const since = await lastSeq(server);
  const cases = [
    { path: '/api/../auth/x', thrown: 'Invalid API path.' },
    { path: '/nope', thrown: 'Invalid API path.' },
    { path: '/api', thrown: 'Invalid API path.' },
    { path: '/auth/mode?x=1', thrown: 'Invalid API path.' },
    { path: '/api/%2e%2e/auth/x?q=1', thrown: 'Invalid destination.' },
    { path: '/api/me', method: 'get', thrown: 'Invalid request.' },
    { path: '/api/me', headers: { 'If-None-Match': '"a\u0001"' }, thrown: GENERIC_FAILURE },
  ];
  for (const { path: p, method = 'GET', headers = {}, thrown } of cases) {
    assert.deepEqual(await run.invoke('request', { path: p, method, headers }), { thrown }, p);
  }
  // A call that goes through afterwards is the only one the server saw.
  assert.equal((await run.invoke('request', { path: '/auth/mode', method: 'GET', headers: {} })).value.body, '{"local":true}');
  assert.deepEqual((await server.control.requests({ since })).map((r) => r.target), ['/auth/mode']);
});

test('resume renews the session from the stored token; the rotated token survives a restart', async () => {
  first = await server.control.createDevice(ALEX);
  tokens.add(first);
  await storeDeviceToken(first);
  const since = await lastSeq(server);

  assert.deepEqual(await run.invoke('resume'), { value: true });
  const [refresh] = await refreshRecords(since);
  assert.equal(refresh.method, 'POST');
  assert.equal(refresh.body, JSON.stringify({ token: first }));
  assert.equal(refresh.body_length, 76);
  assert.equal(refresh.headers.origin, ORIGIN);
  assert.equal(refresh.headers['content-type'], 'application/json');
  assert.equal(refresh.status, 200);

  // The server rotated the token; the program keeps the new one.
  const second = await storedDeviceToken();
  tokens.add(second);
  assert.match(second ?? '', /^[0-9a-f]{64}$/);
  assert.notEqual(second, first);
  const devices = (await server.control.devices()).map((d) => JSON.stringify(d));
  assert.ok(devices.some((d) => d.includes(second)) && !devices.some((d) => d.includes(first)), devices.join('\n'));

  // The session cookie of the refresh goes with the page's next calls, also
  // through the page's own transport module.
  const me = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(me.status, 200);
  assert.deepEqual(JSON.parse(me.body), { email: ALEX, nickname: 'Alex Morgan' });
  // The answer's cookies stay in the program.
  assert.deepEqual(me.headers, {});
  const [meCall] = await server.control.requests({ path: '/api/me', since });
  assert.match(meCall.headers.cookie ?? '', /(^|; )qv_session=[0-9a-f]{64}($|;)/);
  assert.deepEqual(await run.value('import("/transport.mjs").then((t) => t.request("/api/conversations/c1/messages")).then(async (r) => [r.status, r.headers.get("ETag") !== null, (await r.json()).length > 0])'),
    [200, true, true]);

  // A new start reads the rotated token: the page resumes with it by itself
  // before it asks for the account, and opens the workspace.
  const again = await lastSeq(server);
  await restart();
  await run.workspaceShown();
  const [secondRefresh, ...moreRefreshes] = await refreshRecords(again);
  assert.equal(moreRefreshes.length, 0);
  assert.equal(secondRefresh.body, JSON.stringify({ token: second }));
  assert.equal(secondRefresh.status, 200);
  const [firstAccountCall] = await server.control.requests({ path: '/api/me', since: again });
  assert.ok(firstAccountCall.seq > secondRefresh.seq, `the account is asked for after the resume: ${JSON.stringify((await server.control.requests({ since: again })).map((r) => [r.seq, r.method, r.path, r.status]))}`);
  assert.equal(await run.value('document.getElementById("profile").textContent'), 'Alex Morgan');
  const third = await storedDeviceToken();
  tokens.add(third);
  assert.match(third ?? '', /^[0-9a-f]{64}$/);
  assert.notEqual(third, second);

  // The command itself renews again with the token that start left.
  const later = await lastSeq(server);
  assert.deepEqual(await run.invoke('resume'), { value: true });
  const [thirdRefresh] = await refreshRecords(later);
  assert.equal(thirdRefresh.body, JSON.stringify({ token: third }));
  const fourth = await storedDeviceToken();
  tokens.add(fourth);
  assert.notEqual(fourth, third);
  assert.equal((await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })')).status, 200);
});

test('a token the server refuses is deleted and resume answers false', async () => {
  const revoked = await storedDeviceToken();
  assert.ok(revoked, 'the previous case left a token');
  // Sign the device out from a browser of the same account.
  const browser = server.client();
  await browser.signInDemo('alex');
  const out = await browser.request('/api/logout', { method: 'POST', json: { device: revoked } });
  assert.deepEqual(out.json(), { ok: true, revoked: true });

  const since = await lastSeq(server);
  assert.deepEqual(await run.invoke('resume'), { value: false });
  const [refresh] = await refreshRecords(since);
  assert.equal(refresh.body, JSON.stringify({ token: revoked }));
  assert.equal(refresh.status, 401);
  assert.equal(await storedDeviceToken(), null);

  // With nothing stored, resume asks the server nothing.
  const later = await lastSeq(server);
  assert.deepEqual(await run.invoke('resume'), { value: false });
  assert.equal((await run.invoke('request', { path: '/auth/mode', method: 'GET', headers: {} })).value.status, 200);
  assert.deepEqual((await server.control.requests({ since: later })).map((r) => r.path), ['/auth/mode']);
});

test('sign-out sends the stored token in place of the page body and deletes it on 200', async () => {
  const seeded = await server.control.createDevice(SAM);
  tokens.add(seeded);
  await storeDeviceToken(seeded);
  assert.deepEqual(await run.invoke('resume'), { value: true });
  const token = await storedDeviceToken();
  tokens.add(token);
  assert.match(token ?? '', /^[0-9a-f]{64}$/);
  const me = await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })');
  assert.equal(JSON.parse(me.body).email, SAM);

  const since = await lastSeq(server);
  const answer = await run.value(`__SHELL__.core.invoke("request", { path: "/api/logout", method: "POST",
    body: ${JSON.stringify(JSON.stringify({ device: 'f'.repeat(64), extra: true }))}, headers: {} })`);
  assert.equal(answer.status, 200);
  assert.deepEqual(JSON.parse(answer.body), { ok: true, revoked: true });
  const [logout] = await answered({ path: '/api/logout', since });
  assert.equal(logout.method, 'POST');
  assert.equal(logout.body, JSON.stringify({ device: token }));
  assert.equal(logout.headers['content-type'], 'application/json');
  assert.equal(logout.headers.origin, ORIGIN);
  assert.equal(await storedDeviceToken(), null);
  assert.ok(!(await server.control.devices()).some((d) => JSON.stringify(d).includes(token)), 'the server still knows the token');

  // Signed out: the session is over and nothing is left to resume with.
  assert.equal((await run.value('__SHELL__.core.invoke("request", { path: "/api/me", method: "GET", headers: {} })')).status, 401);
  assert.deepEqual(await run.invoke('resume'), { value: false });

  await run.stop();
  assertNoTokenIn(run.output, tokens);
});

// The drawing settings that the program sets for itself and its web view's
// processes only.
const DRAWING_VARIABLES = { GDK_GL: 'disable', WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const shellValue = (name) => `\${${name}-unset}`;

// The system browser of this private desktop: a desktop entry that writes
// each address it is asked to open into a file, and beside it the drawing
// settings it was started with.
async function installRecordingBrowser() {
  const opened = path.join(process.env.XDG_RUNTIME_DIR, 'opened-links.txt');
  const environment = path.join(process.env.XDG_RUNTIME_DIR, 'opened-links-drawing.txt');
  const script = path.join(process.env.XDG_DATA_HOME, 'record-link.sh');
  const settings = Object.keys(DRAWING_VARIABLES).map((name) => `${name}=${shellValue(name)}`).join(' ');
  await mkdir(path.join(process.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "${settings}" >> '${environment}'\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  await writeFile(path.join(process.env.XDG_DATA_HOME, 'applications', 'recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  await writeFile(path.join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n');
  const lines = async (file) => (await readFile(file, 'utf8').catch(() => '')).split('\n').filter(Boolean);
  const links = () => lines(opened);
  links.drawing = () => lines(environment);
  return links;
}

// The drawing settings that WebKit's processes of the program were started with.
function drawingOfWebKit(pgid) {
  const found = [];
  for (const pid of processesOf(pgid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKit')) continue;
      const entries = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      found.push(Object.keys(DRAWING_VARIABLES).map((name) => entries.find((e) => e.startsWith(`${name}=`)) ?? `${name}=unset`).join(' '));
    } catch {
      // a helper that ended meanwhile
    }
  }
  return found;
}

const selectedRow = () => run.value('document.querySelector("#conversations .conversation.selected")?.dataset.row ?? null');

test('signed in at start, the desktop page opens conversations, searches, and sends links to the system browser', async () => {
  const token = await server.control.createDevice(ALEX);
  tokens.add(token);
  await storeDeviceToken(token);
  const openedLinks = await installRecordingBrowser();
  await restart();
  await run.workspaceShown();
  tokens.add(await storedDeviceToken());
  assert.equal(await selectedRow(), 'c1');
  assert.equal(await run.value('document.getElementById("local-label").hidden'), true);

  // Choosing a conversation reports it to the program; a refused report
  // would show in the status line.
  await run.value('document.querySelector("[data-conversation=\\"c2\\"]").click()');
  await until(async () => (await run.value('document.getElementById("conversation-title").textContent')) === 'Sam Okafor'
    && (await run.value('document.querySelectorAll("#messages article").length')) === 3, { what: 'the conversation with Sam' });
  assert.equal(await run.value('document.getElementById("status").textContent'), '');

  // A search holding ".." passes the program's path rule.
  await server.control.postMessage({ conversation: 'c2', author: SAM, body: 'Tables 3..5 are ours' });
  const since = await lastSeq(server);
  await run.value('(document.getElementById("search").value = "3..5", document.getElementById("search-form").requestSubmit(), true)');
  await until(async () => (await run.value('[...document.querySelectorAll("#messages .message-body")].map((b) => b.textContent).join("|")'))
    === 'Tables 3..5 are ours', { what: 'the search answer' });
  assert.equal(await run.value('document.getElementById("status").textContent'), '');
  // The live stream may refresh the conversation meanwhile; those calls carry no query.
  const searches = (await answered({ path: '/api/conversations/c2/messages', since })).filter((r) => r.query);
  // A live refresh reruns the search on screen, so it may be sent more than once.
  assert.ok(searches.length >= 1);
  for (const search of searches) assert.equal(search.query, 'q=3%2E%2E5');
  await run.value('document.getElementById("clear-search").click()');

  // The program's own notification click arrives as open-conversation,
  // delivered the way the program emits every event: its payload as JSON text.
  await run.value(`window.__QUORVALE_DELIVER__("open-conversation", ${JSON.stringify(JSON.stringify('c4'))})`);
  await until(async () => (await selectedRow()) === 'c4'
    && (await run.value('document.querySelectorAll("#messages article").length')) === 50, { what: 'the conversation the event named' });
  assert.equal(await run.value('document.getElementById("conversation-title").textContent'), 'Priya Raman');

  // Web links in messages open in the system browser, by a click and by a middle click.
  await run.value('document.querySelector("[data-conversation=\\"c1\\"]").click()');
  await until(() => run.value('document.querySelector("#messages a") !== null'), { what: 'the message with a link' });
  const address = 'https://intranet.quorvale.example/reviews/42';
  assert.equal(await run.value('document.querySelector("#messages a").href'), address);
  await run.value('document.querySelector("#messages a").click()');
  await until(async () => (await openedLinks()).length === 1, { what: 'the link in the system browser' });
  await run.value('document.querySelector("#messages a").dispatchEvent(new MouseEvent("auxclick", { bubbles: true, cancelable: true, button: 1 }))');
  await until(async () => (await openedLinks()).length === 2, { what: 'the middle-clicked link in the system browser' });
  assert.deepEqual(await openedLinks(), [address, address]);
  // WebKit's processes skip the GPU probes as the program does; the browser
  // gets the desktop's own environment.
  const webkit = drawingOfWebKit(run.child.pid);
  assert.ok(webkit.length >= 2, `WebKit's processes: ${webkit}`);
  const set = Object.entries(DRAWING_VARIABLES).map(([name, value]) => `${name}=${value}`).join(' ');
  assert.deepEqual([...new Set(webkit)], [set]);
  const unset = Object.keys(DRAWING_VARIABLES).map((name) => `${name}=unset`).join(' ');
  assert.deepEqual(await openedLinks.drawing(), [unset, unset]);
  assert.equal(await run.value('location.href'), PAGE_URL);
});

// Delivers a live-update payload the way the program emits `chat-event`,
// again and again until the page shows that it took it: the page renews its
// listener while it retries its subscription.
async function deliverUntil(payload, shown, what) {
  const deliver = `window.__QUORVALE_DELIVER__("chat-event", ${JSON.stringify(JSON.stringify(payload))})`;
  // Looked at before each delivery, so nothing more is sent once it shows.
  await until(async () => {
    if (await run.value(shown)) return true;
    await run.value(deliver);
    return false;
  }, { interval: 200, what });
}

test('live updates in the desktop: offline, a new message, and an expiry that resumes', async () => {
  await deliverUntil({ offline: true }, 'document.getElementById("connection-status").textContent === "Reconnecting…"', 'the offline mark');
  // The program's own event stream brings the new message.
  await server.control.postMessage({ conversation: 'c1', author: 'jules@quorvale.example', body: 'Fresh from the stream' });
  await until(() => run.value('[...document.querySelectorAll("#messages .message-body")].some((b) => b.textContent === "Fresh from the stream")'),
    // After the offline mark the page subscribes again after its 5-second pause.
    { what: 'the new message in the timeline', timeout: 30_000 });
  assert.equal(await run.value('document.getElementById("connection-status").textContent'), 'Live');

  // The session ended on the stream: the stored token brings it back and the page starts again.
  await run.value('window.beforeExpiry = true');
  const since = await lastSeq(server);
  await deliverUntil({ expired: true }, 'typeof window.beforeExpiry === "undefined"', 'the reload after the expiry');
  await run.workspaceShown();
  const [refresh] = await refreshRecords(since);
  assert.equal(refresh.status, 200);
  tokens.add(await storedDeviceToken());
  assert.equal(await selectedRow(), 'c1');
});
