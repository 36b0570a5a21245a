// SPDX-License-Identifier: MIT
// A real main window on the fixture site: the page reaches native code only
// through __SHELL__, and the policy and the navigation rules hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { until } from '../support/until.mjs';
import { Inspector, claimPort } from '../support/webkit-inspector.mjs';

let program;
let inspector;
let output = '';

before(async () => {
  const { port } = await claimPort(); // held until this test ends
  program = spawn(process.env.QUORVALE_DESKTOP_WINDOW, [], {
    env: { ...process.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  program.stdout.on('data', (chunk) => { output += chunk; });
  inspector = await Inspector.connect(port);
  await until(async () => (await inspector.value('document.readyState')) === 'complete' && await inspector.value('window.appModuleRan === true'),
    { what: 'the fixture page and its module' });
});

after(async () => {
  inspector?.close();
  if (program && program.exitCode === null) {
    program.stdin.end();
    await once(program, 'exit');
  }
});

async function emit(event, payload) {
  const seen = output.split('\n').filter((l) => l === `emitted ${event}`).length;
  program.stdin.write(`${event} ${JSON.stringify(payload)}\n`);
  await until(() => output.split('\n').filter((l) => l === `emitted ${event}`).length > seen, { what: `emit of ${event}` });
}

test('the page comes from the own origin under the policy', async () => {
  assert.equal(await inspector.value('location.href'), 'quorvale://localhost/index.html');
  assert.equal(await inspector.value('location.origin'), 'quorvale://localhost');
  assert.equal(await inspector.value('window.themeScriptRan'), true);
  assert.equal(await inspector.value('window.appModuleRan'), true);
  // The inline script and the event-handler attributes do not run.
  assert.equal(await inspector.value('typeof window.inlineScriptRan'), 'undefined');
  assert.equal(await inspector.value('document.querySelector("img").complete'), true);
  assert.equal(await inspector.value('typeof window.handlerAttributeRan'), 'undefined');
  // Nor does text evaluated as code.
  assert.equal(await inspector.value('window.evalOutcome'), 'EvalError');
  const refused = await inspector.value('window.violations');
  assert.ok(refused.length >= 3 && refused.every((d) => d.startsWith('script-src')), JSON.stringify(refused));
});

test('the bridge exists before the page and cannot be replaced', async () => {
  assert.equal(await inspector.value('typeof __SHELL__.core.invoke'), 'function');
  assert.equal(await inspector.value('typeof __SHELL__.event.listen'), 'function');
  assert.equal(await inspector.value('(() => { try { window.__SHELL__ = 1; } catch (e) {} return typeof window.__SHELL__; })()'), 'object');
  assert.equal(await inspector.value('Object.isFrozen(__SHELL__.core)'), true);
});

test('core.invoke reaches the dispatcher and rejects with bare texts', async () => {
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("viewing", { conversation: "c1" })'), { value: null });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("enable_alerts")'), { value: true });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("open_link", { url: "mailto:someone@example.com" })'),
    { thrown: 'Only web links may be opened.' });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("Request", {})'), { thrown: 'Command Request not found' });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("opener:open_url", { url: "https://example.com/" })'),
    { thrown: 'Command opener:open_url is not allowed' });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("viewing", { conversation: 5 })'),
    { thrown: 'Invalid argument `conversation` of command `viewing`: expected a string, received a non-negative integer' });
  // Nothing is stored in this desktop's credential store: false, no server call.
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("resume")'), { value: false });
  assert.deepEqual(await inspector.evaluate('__SHELL__.core.invoke("request", { path: "/api", method: "GET", headers: {} })'),
    { thrown: 'Invalid API path.' });
});

test('event.listen receives native events until it is removed', async () => {
  await inspector.value(`(window.received = [], __SHELL__.event.listen("chat-event", (e) => window.received.push(e.payload))
    .then((unlisten) => { window.unlistenChat = unlisten; return typeof unlisten; }))`);
  assert.equal(await inspector.value('typeof window.unlistenChat'), 'function');
  await emit('chat-event', { cursor: 7, text: '</script><b>"\'', events: [] });
  await until(async () => (await inspector.value('window.received.length')) === 1, { what: 'the event in the page' });
  assert.deepEqual(await inspector.value('window.received[0]'), { cursor: 7, text: '</script><b>"\'', events: [] });
  // The payload's members arrive in the order the program wrote them.
  assert.deepEqual(await inspector.value('Object.keys(window.received[0])'), ['cursor', 'text', 'events']);
  // Another event name does not reach this listener.
  await emit('open-conversation', 'c9');
  assert.deepEqual(await inspector.evaluate('window.unlistenChat()'), { value: null });
  await emit('chat-event', { cursor: 8, events: [] });
  // A marker event shows that later deliveries have been processed.
  await inspector.value('__SHELL__.event.listen("marker", () => { window.marker = true; })');
  await emit('marker', null);
  await until(() => inspector.value('window.marker === true'), { what: 'the marker event' });
  assert.equal(await inspector.value('window.received.length'), 1);
});

test('the page can open no connection of its own', async () => {
  for (const url of ['quorvale://localhost/app.css', '/data.json', 'https://127.0.0.1:47443/api/me']) {
    const answer = await inspector.evaluate(`fetch(${JSON.stringify(url)}).then(() => "fetched", (e) => "refused: " + e.name)`);
    assert.equal(answer.value, 'refused: TypeError', url);
  }
  // Refused by the policy, not by chance.
  await until(async () => (await inspector.value('window.violations.filter((d) => d === "connect-src").length')) === 3,
    { what: 'three connect-src refusals' });
});

test('window.open and navigation away from the own origin do nothing', async () => {
  assert.equal(await inspector.value('window.open("https://example.com/") === null'), true);
  assert.equal(await inspector.value('window.open("quorvale://localhost/landing.html", "_blank") === null'), true);
  await inspector.value('window.stillHere = true');
  for (const url of ['https://example.com/', 'about:blank', 'http://localhost/']) {
    await inspector.value(`location.href = ${JSON.stringify(url)}`);
    // Nothing signals a refused navigation; look for a moment that the page stays.
    const deadline = performance.now() + 400;
    while (performance.now() < deadline) {
      assert.equal(await inspector.value('window.stillHere === true && location.href'), 'quorvale://localhost/index.html', url);
    }
  }
});
