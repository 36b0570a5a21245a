// SPDX-License-Identifier: MIT
// The browser half of the desktop sign-in: capturing the hand-off from the
// address, keeping it for five minutes, and the approval that sends the tab to
// the program's loopback listener.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeStorage } from './support/storage.mjs';
import { fakePage, install } from './support/page.mjs';
import { settle } from './support/shell.mjs';
import { deferred } from './support/live.mjs';
import { offerDesktopLogin, rememberDesktopLogin } from '../../assets/desktop-login.mjs';

const ORIGIN = 'https://chat.quorvale.com';
const NOW = 1_800_000_000_000;
const FIVE_MINUTES = 300_000;
const CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
const STATE = 'a'.repeat(32) + '0123456789abcdef'.repeat(2);
const HANDOFF = { challenge: CHALLENGE, port: 49152, state: STATE };

const encode = (text) => Buffer.from(text, 'latin1').toString('base64url');
const fragment = (value) => `#desktop=${encode(typeof value === 'string' ? value : JSON.stringify(value))}`;

let storage;
let page;

beforeEach((t) => {
  t.mock.timers.enable({ apis: ['Date'], now: NOW });
  storage = new FakeStorage();
});

function open(address) {
  page = fakePage(address);
  install(page, storage);
  return page;
}

const stored = () => (storage.items.has('desktop-login') ? JSON.parse(storage.items.get('desktop-login')) : undefined);

test('a valid hand-off is kept for five minutes and leaves the address', () => {
  open(`${ORIGIN}/some/path?x=1${fragment({ ...HANDOFF, expires: 1, extra: 'kept' })}`);
  rememberDesktopLogin();
  assert.deepEqual(stored(), { ...HANDOFF, extra: 'kept', expires: NOW + FIVE_MINUTES });
  assert.deepEqual(page.replacements, [`${ORIGIN}/`]);
});

test('a second valid hand-off replaces the first, an invalid one removes it', () => {
  open(`${ORIGIN}/${fragment(HANDOFF)}`);
  rememberDesktopLogin();
  const second = { ...HANDOFF, port: 50000 };
  open(`${ORIGIN}/${fragment(second)}`);
  rememberDesktopLogin();
  assert.equal(stored().port, 50000);
  open(`${ORIGIN}/${fragment({ ...HANDOFF, port: 80 })}`);
  rememberDesktopLogin();
  assert.equal(stored(), undefined);
});

test('hand-offs that break a rule are refused, and the address still becomes "/"', () => {
  const refused = [
    ['nothing after the prefix', '#desktop='],
    ['not base64', '#desktop=***'],
    ['not JSON', fragment('{"challenge":')],
    ['JSON null', fragment('null')],
    ['an array', fragment([CHALLENGE, 49152, STATE])],
    ['port 1023', fragment({ ...HANDOFF, port: 1023 })],
    ['port 65536', fragment({ ...HANDOFF, port: 65536 })],
    ['port as text', fragment({ ...HANDOFF, port: '49152' })],
    ['fractional port', fragment({ ...HANDOFF, port: 49152.5 })],
    ['state with upper-case digits', fragment({ ...HANDOFF, state: STATE.toUpperCase() })],
    ['state of 63 characters', fragment({ ...HANDOFF, state: STATE.slice(1) })],
    ['state of 65 characters', fragment({ ...HANDOFF, state: `${STATE}0` })],
    ['challenge with padding', fragment({ ...HANDOFF, challenge: `${CHALLENGE}=` })],
    ['challenge of 42 characters', fragment({ ...HANDOFF, challenge: CHALLENGE.slice(1) })],
    ['port that would name another host', fragment({ ...HANDOFF, port: '1@evil.example' })],
    ['state that would add a query', fragment({ ...HANDOFF, state: `${STATE.slice(6)}&x=1#` })],
  ];
  for (const [name, hash] of refused) {
    storage.items.set('desktop-login', JSON.stringify({ ...HANDOFF, expires: NOW }));
    open(`${ORIGIN}/path${hash}`);
    rememberDesktopLogin();
    assert.equal(stored(), undefined, name);
    assert.deepEqual(page.replacements, [`${ORIGIN}/`], name);
  }
});

test('a port written as 8080.0 is the integer 8080', () => {
  const json = JSON.stringify(HANDOFF).replace('49152', '8080.0');
  open(`${ORIGIN}/${fragment(json)}`);
  rememberDesktopLogin();
  assert.equal(stored().port, 8080);
});

test('fragments that only look like a hand-off leave the address alone', () => {
  for (const hash of [fragment(HANDOFF).replace('desktop', 'Desktop'), fragment(HANDOFF).replace('=', ':'), '#other']) {
    storage.items.set('desktop-login', 'kept');
    open(`${ORIGIN}/path${hash}`);
    rememberDesktopLogin();
    assert.equal(storage.items.get('desktop-login'), 'kept');
    assert.deepEqual(page.replacements, []);
  }
});

test('storage that refuses the write leaves nothing kept', () => {
  storage.failWrites = true;
  open(`${ORIGIN}/${fragment(HANDOFF)}`);
  rememberDesktopLogin();
  assert.deepEqual(page.replacements, [`${ORIGIN}/`]);
});

function keep(offer) {
  storage.items.set('desktop-login', typeof offer === 'string' ? offer : JSON.stringify(offer));
}

function recordingApi(answer) {
  const calls = [];
  const api = (path, options) => {
    calls.push({ path, options });
    return answer();
  };
  return { api, calls };
}

test('offers are shown only while they are fresh', () => {
  const cases = [
    { name: 'expires now', offer: { ...HANDOFF, expires: NOW }, shown: true },
    { name: 'expired a millisecond ago', offer: { ...HANDOFF, expires: NOW - 1 }, shown: false },
    { name: 'nothing stored', offer: undefined, shown: false },
    { name: 'no expiry', offer: HANDOFF, shown: false },
    { name: 'a number', offer: '5', shown: false },
    { name: 'a broken rule', offer: { ...HANDOFF, port: '1@evil.example', expires: NOW }, shown: false },
  ];
  for (const { name, offer, shown } of cases) {
    storage.items.clear();
    if (offer !== undefined) keep(offer);
    open(`${ORIGIN}/`);
    offerDesktopLogin(recordingApi(() => Promise.resolve({ data: {} })).api, 'alex@quorvale.com');
    const dialog = page.elements.get('desktop-login-dialog');
    assert.equal(dialog?.open ?? false, shown, name);
    assert.equal(storage.items.has('desktop-login'), shown, name);
    if (shown) assert.equal(page.elements.get('desktop-login-account').textContent, 'alex@quorvale.com');
  }
});

test('an unreadable offer is neither shown nor removed', () => {
  keep('{"challenge":');
  open(`${ORIGIN}/`);
  offerDesktopLogin(() => assert.fail('no call'), 'alex@quorvale.com');
  assert.equal(storage.items.get('desktop-login'), '{"challenge":');
  assert.equal(page.elements.get('desktop-login-dialog'), undefined);
});

test('approval asks for a code and sends the tab to the loopback listener', async () => {
  keep({ ...HANDOFF, expires: NOW });
  open(`${ORIGIN}/`);
  const answer = deferred();
  const { api, calls } = recordingApi(() => answer.promise);
  offerDesktopLogin(api, 'alex@quorvale.com');
  const approve = page.elements.get('desktop-login-approve');
  approve.click();
  assert.equal(approve.disabled, true);
  assert.deepEqual(calls, [{ path: '/api/desktop/authorize', options: { method: 'POST', body: { challenge: CHALLENGE } } }]);
  // A code the listener would refuse still travels percent-encoded.
  answer.resolve({ data: { code: 'c0de/&=?' } });
  await settle();
  assert.deepEqual(page.visits, [`http://127.0.0.1:49152/callback?code=c0de%2F%26%3D%3F&state=${STATE}`]);
  assert.equal(stored(), undefined);
});

test('a failed approval shows why and can be tried again', async () => {
  keep({ ...HANDOFF, expires: NOW });
  open(`${ORIGIN}/`);
  const failures = [new Error('This desktop sign-in link is not valid.'), 'Unable to connect securely. Please try again.'];
  const { api } = recordingApi(() => Promise.reject(failures.shift()));
  offerDesktopLogin(api, 'alex@quorvale.com');
  const approve = page.elements.get('desktop-login-approve');
  const status = page.elements.get('desktop-login-status');
  for (const text of ['This desktop sign-in link is not valid.', 'Unable to connect securely. Please try again.']) {
    approve.click();
    await settle();
    assert.equal(status.textContent, text);
    assert.equal(approve.disabled, false);
    assert.equal(page.elements.get('desktop-login-dialog').open, true);
    assert.ok(stored(), 'the offer stays');
  }
  assert.deepEqual(page.visits, []);
});

test('cancel forgets the offer and closes the dialog; a later offer replaces the handlers', async () => {
  keep({ ...HANDOFF, expires: NOW });
  open(`${ORIGIN}/`);
  offerDesktopLogin(() => assert.fail('the first handlers were replaced'), 'alex@quorvale.com');
  page.elements.get('desktop-login-dialog').close();
  const { api, calls } = recordingApi(() => Promise.resolve({ data: { code: 'f'.repeat(64) } }));
  offerDesktopLogin(api, 'alex@quorvale.com');
  page.elements.get('desktop-login-approve').click();
  await settle();
  assert.equal(calls.length, 1);
  keep({ ...HANDOFF, expires: NOW });
  offerDesktopLogin(api, 'alex@quorvale.com');
  page.elements.get('desktop-login-cancel').click();
  assert.equal(stored(), undefined);
  assert.equal(page.elements.get('desktop-login-dialog').open, false);
});
