// SPDX-License-Identifier: MIT
// The fake chat server's own contract: what the program and the page rely on.

import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import http2 from 'node:http2';
import https from 'node:https';
import tls from 'node:tls';
import path from 'node:path';
import { launchChromium } from '../support/chromium.mjs';
import { ControlClient, EventStreamReader, httpsRequest, makeTestCa, startServer } from './client.mjs';
import { until } from '../support/until.mjs';
import { clockOffset } from './lib/stream.mjs';

const ALEX = 'alex@quorvale.example';
const JULES = 'jules@quorvale.example';
const SAM = 'sam@quorvale.example';

let tmp;
let authority;
let server;
let control;

function s256(verifier) {
  return createHash('sha256').update(verifier).digest('base64url');
}

before(async () => {
  tmp = mkdtempSync(path.join(os.tmpdir(), 'quorvale-server-test-'));
  authority = await makeTestCa(path.join(tmp, 'tls'));
  const assets = path.join(tmp, 'assets');
  mkdirSync(path.join(assets, 'art'), { recursive: true });
  writeFileSync(path.join(assets, 'index.html'), '<!doctype html><title>index</title>');
  writeFileSync(path.join(assets, 'app.mjs'), 'export {};\n');
  writeFileSync(path.join(assets, 'app.css'), 'body{}\n');
  writeFileSync(path.join(assets, 'landing.html'), '<!doctype html><title>landing</title>');
  writeFileSync(path.join(assets, 'art', 'logo.webp'), Buffer.from([0x52, 0x49, 0x46, 0x46]));
  writeFileSync(path.join(tmp, 'secret.txt'), 'outside the folder');
  server = await startServer({ tls: authority, assets });
  control = server.control;
});

after(async () => {
  await server?.stop();
  rmSync(tmp, { recursive: true, force: true });
});

beforeEach(async () => {
  await control.reset();
});

describe('sign-in and sessions', () => {
  test('demo sign-in sets a locked-down session cookie that /api/me accepts', async () => {
    const browser = server.client();
    assert.equal((await browser.request('/api/me')).status, 401);
    assert.deepEqual((await browser.request('/auth/mode')).json(), { local: true });

    const res = await browser.request('/auth/demo', { method: 'POST', json: { person: 'jules' } });
    assert.equal(res.status, 200);
    const cookie = res.headers['set-cookie'][0];
    assert.match(cookie, /^qv_session=[0-9a-f]{64};/);
    for (const attribute of ['HttpOnly', 'Secure', 'SameSite=Lax', 'Path=/']) assert.ok(cookie.includes(attribute), attribute);

    const me = await browser.request('/api/me');
    assert.equal(me.status, 200);
    assert.deepEqual(me.json(), { email: JULES, nickname: 'Jules Carter' });
  });

  test('demo sign-in refuses unknown accounts and is off outside the local mode', async () => {
    const browser = server.client();
    assert.equal((await browser.request('/auth/demo', { method: 'POST', json: { person: 'priya' } })).status, 400);
    await control.settings({ local: false });
    assert.deepEqual((await browser.request('/auth/mode')).json(), { local: false });
    assert.equal((await browser.request('/auth/demo', { method: 'POST', json: { person: 'alex' } })).status, 404);
  });

  test('the company sign-in page signs in through a same-origin form post', async () => {
    const browser = server.client();
    const page = await browser.request('/auth/login');
    assert.equal(page.status, 200);
    assert.match(page.text, /name="email" value="sam@quorvale\.example"/);
    const res = await browser.request('/auth/login', {
      method: 'POST',
      body: `email=${encodeURIComponent(SAM)}`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(res.status, 303);
    assert.equal(res.headers.location, '/');
    assert.equal((await browser.request('/api/me')).json().email, SAM);
  });

  test('calls that change something need the server\'s own Origin', async () => {
    const browser = server.client();
    await browser.signInDemo('alex');
    const cases = [
      { origin: false, headers: {}, status: 403 },
      { origin: false, headers: { Origin: 'https://evil.example' }, status: 403 },
      { origin: false, headers: { Origin: 'null' }, status: 403 },
      { origin: true, headers: {}, status: 201 },
    ];
    for (const c of cases) {
      const res = await browser.request('/api/conversations/c1/messages', {
        method: 'POST', origin: c.origin, headers: c.headers, json: { body: 'hi', client_id: randomBytes(8).toString('hex') },
      });
      assert.equal(res.status, c.status, JSON.stringify(c.headers));
    }
  });

  test('every /api/ path the page uses answers 401 without a session', async () => {
    const anonymous = server.client();
    const calls = [
      ['GET', '/api/me'], ['PATCH', '/api/me'], ['GET', '/api/events'], ['GET', '/api/events/stream?after=0'],
      ['GET', '/api/conversations'], ['GET', '/api/conversations/c1/messages'], ['POST', '/api/conversations/c1/messages'],
      ['PUT', '/api/conversations/c1/read'], ['PUT', '/api/messages/1/reaction'], ['PATCH', '/api/messages/1'],
      ['DELETE', '/api/messages/1'], ['GET', '/api/people'], ['POST', '/api/dm'], ['POST', '/api/logout'],
      ['GET', '/api/invitations'], ['POST', '/api/invitations'], ['POST', '/api/invitations/inv1/deliveries/d1'],
      ['POST', '/api/desktop/authorize'],
    ];
    for (const [method, target] of calls) {
      const res = await anonymous.request(target, { method, json: method === 'GET' ? undefined : {} });
      assert.equal(res.status, 401, `${method} ${target}`);
      assert.equal(typeof res.json().error, 'string');
    }
  });
});

describe('desktop sign-in and device tokens', () => {
  async function desktopSignIn(email = ALEX) {
    const browser = server.client();
    await browser.signInDemo(email.split('@')[0]);
    const verifier = randomBytes(32).toString('hex');
    const auth = await browser.request('/api/desktop/authorize', { method: 'POST', json: { challenge: s256(verifier) } });
    assert.equal(auth.status, 200);
    const { code } = auth.json();
    assert.match(code, /^[0-9a-f]{64}$/);
    const desktop = server.client();
    const res = await desktop.request('/auth/desktop/exchange', { method: 'POST', json: { code, verifier } });
    return { desktop, res, code, verifier };
  }

  test('authorize then exchange gives a 64-hex device token and a session', async () => {
    const { desktop, res } = await desktopSignIn();
    assert.equal(res.status, 200);
    const { device, email } = res.json();
    assert.match(device, /^[0-9a-f]{64}$/);
    assert.equal(email, ALEX);
    assert.equal((await desktop.request('/api/me')).json().email, ALEX);
    assert.deepEqual((await control.devices()).map((d) => d.token), [device]);
  });

  test('a code works once, only with its verifier, and a wrong verifier uses it up', async () => {
    const { desktop, code, verifier } = await desktopSignIn();
    const again = await desktop.request('/auth/desktop/exchange', { method: 'POST', json: { code, verifier } });
    assert.equal(again.status, 400);

    const browser = server.client();
    await browser.signInDemo('alex');
    const good = randomBytes(32).toString('hex');
    const { code: second } = (await browser.request('/api/desktop/authorize', { method: 'POST', json: { challenge: s256(good) } })).json();
    const other = server.client();
    assert.equal((await other.request('/auth/desktop/exchange', { method: 'POST', json: { code: second, verifier: 'f'.repeat(64) } })).status, 400);
    assert.equal((await other.request('/auth/desktop/exchange', { method: 'POST', json: { code: second, verifier: good } })).status, 400);
    assert.equal((await other.request('/api/me')).status, 401);
  });

  test('control issues a code for a challenge, as the browser\'s approval would', async () => {
    const verifier = randomBytes(32).toString('hex');
    const code = await control.issueCode(JULES, s256(verifier));
    const desktop = server.client();
    const res = await desktop.request('/auth/desktop/exchange', { method: 'POST', json: { code, verifier } });
    assert.equal(res.status, 200);
    assert.equal(res.json().email, JULES);
    await assert.rejects(control.issueCode(JULES, 'short'));
  });

  test('a code past its lifetime is refused and used up', async () => {
    const verifier = randomBytes(32).toString('hex');
    const code = await control.issueCode(ALEX, s256(verifier));
    const keep = await control.issueCode(ALEX, s256(verifier));
    assert.equal(await control.expireCodes(code), 1);
    const desktop = server.client();
    const late = await desktop.request('/auth/desktop/exchange', { method: 'POST', json: { code, verifier } });
    assert.equal(late.status, 400);
    assert.equal(late.json().error, 'Sign-in expired or was refused. Start again from the app.');
    assert.equal(late.headers['set-cookie'], undefined);
    assert.equal((await desktop.request('/api/me')).status, 401);
    assert.equal((await control.call('GET', '/codes')).codes.some((c) => c.code === code), false);
    // The other code keeps its own lifetime.
    assert.equal((await desktop.request('/auth/desktop/exchange', { method: 'POST', json: { code: keep, verifier } })).status, 200);
  });

  test('authorize refuses a challenge that is not 43 base64url characters', async () => {
    const browser = server.client();
    await browser.signInDemo('alex');
    for (const challenge of [undefined, 'x'.repeat(42), `${'x'.repeat(43)}=`, '+'.repeat(43), 43]) {
      const res = await browser.request('/api/desktop/authorize', { method: 'POST', json: { challenge } });
      assert.equal(res.status, 400, String(challenge));
    }
  });

  test('refresh trades the token for a session and a new token; the old one stops working', async () => {
    const token = await control.createDevice(SAM);
    const desktop = server.client();
    const res = await desktop.request('/auth/desktop/refresh', { method: 'POST', json: { token } });
    assert.equal(res.status, 200);
    const { device } = res.json();
    assert.match(device, /^[0-9a-f]{64}$/);
    assert.notEqual(device, token);
    assert.match(res.headers['set-cookie'][0], /^qv_session=/);
    assert.equal((await desktop.request('/api/me')).json().email, SAM);

    const stale = await server.client().request('/auth/desktop/refresh', { method: 'POST', json: { token } });
    assert.equal(stale.status, 401);
    const fresh = await server.client().request('/auth/desktop/refresh', { method: 'POST', json: { token: device } });
    assert.equal(fresh.status, 200);
  });

  test('refresh without rotation keeps the token and answers no device member', async () => {
    await control.settings({ rotate_tokens: false });
    const token = await control.createDevice(ALEX);
    const res = await server.client().request('/auth/desktop/refresh', { method: 'POST', json: { token } });
    assert.equal(res.status, 200);
    assert.equal('device' in res.json(), false);
    assert.equal((await server.client().request('/auth/desktop/refresh', { method: 'POST', json: { token } })).status, 200);
  });

  test('refresh refuses unknown and malformed tokens', async () => {
    const client = server.client();
    assert.equal((await client.request('/auth/desktop/refresh', { method: 'POST', json: { token: 'a'.repeat(64) } })).status, 401);
    assert.equal((await client.request('/auth/desktop/refresh', { method: 'POST', json: { token: 'a'.repeat(63) } })).status, 400);
    assert.equal((await client.request('/auth/desktop/refresh', { method: 'POST', json: {} })).status, 400);
  });

  test('logout with the device token revokes it and ends the session', async () => {
    const { desktop, res } = await desktopSignIn();
    const { device } = res.json();
    const out = await desktop.request('/api/logout', { method: 'POST', json: { device } });
    assert.equal(out.status, 200);
    assert.equal(out.json().revoked, true);
    assert.match(out.headers['set-cookie'][0], /Max-Age=0/);
    assert.deepEqual(await control.devices(), []);
    assert.equal((await server.client().request('/auth/desktop/refresh', { method: 'POST', json: { token: device } })).status, 401);
    assert.equal((await desktop.request('/api/me')).status, 401);
  });

  test('logout cannot revoke another account\'s token, and an empty body just signs out', async () => {
    const jules = await control.createDevice(JULES);
    const alex = server.client();
    await alex.signInDemo('alex');
    const out = await alex.request('/api/logout', { method: 'POST', json: { device: jules } });
    assert.equal(out.status, 200);
    assert.equal(out.json().revoked, false);
    assert.equal((await control.devices()).length, 1);

    const again = server.client();
    await again.signInDemo('alex');
    assert.equal((await again.request('/api/logout', { method: 'POST', json: {} })).status, 200);
    assert.equal((await again.request('/api/me')).status, 401);
  });
});

describe('conversations and messages', () => {
  test('message lists carry an ETag and answer 304 while unchanged', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const first = await alex.request('/api/conversations/c1/messages');
    assert.equal(first.status, 200);
    const tag = first.headers.etag;
    assert.match(tag, /^"[A-Za-z0-9_-]+"$/);

    for (const ifNoneMatch of [tag, `W/${tag}`, `"other", ${tag}`]) {
      const same = await alex.request('/api/conversations/c1/messages', { headers: { 'If-None-Match': ifNoneMatch } });
      assert.equal(same.status, 304, ifNoneMatch);
      assert.equal(same.raw.length, 0);
      assert.equal(same.headers.etag, tag);
    }

    await control.postMessage({ conversation: 'c1', author: JULES, body: 'New news' });
    const changed = await alex.request('/api/conversations/c1/messages', { headers: { 'If-None-Match': tag } });
    assert.equal(changed.status, 200);
    assert.notEqual(changed.headers.etag, tag);
    assert.equal(changed.json().at(-1).body, 'New news');
  });

  test('the newest page holds 50 messages, older pages and searches follow the query keys', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const newest = (await alex.request('/api/conversations/c4/messages')).json();
    assert.equal(newest.length, 50);
    assert.ok(newest.every((m, i) => i === 0 || m.id > newest[i - 1].id), 'ascending ids');
    const older = (await alex.request(`/api/conversations/c4/messages?before=${newest[0].id}`)).json();
    assert.equal(older.length, 22);
    assert.ok(older.at(-1).id < newest[0].id);

    const hits = (await alex.request(`/api/conversations/c4/messages?q=${encodeURIComponent('ITEM 7')}`)).json();
    assert.deepEqual(hits.map((m) => m.body.split(':')[0]), ['Release checklist item 7', 'Release checklist item 70', 'Release checklist item 71', 'Release checklist item 72']);
    assert.equal((await alex.request('/api/conversations/c4/messages?before=abc')).status, 400);
  });

  test('messages have the fields the page reads; deleted ones carry no reactions', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const list = (await alex.request('/api/conversations/c1/messages')).json();
    const deleted = list.find((m) => m.deleted);
    assert.equal(deleted.body, '');
    assert.equal('reactions' in deleted, false);
    const liked = list.find((m) => m.reactions?.some((r) => r.emoji === '🎉'));
    assert.deepEqual(liked.reactions, [{ emoji: '❤️', count: 1, mine: true }, { emoji: '🎉', count: 2, mine: true }]);
    for (const m of list) {
      assert.equal(typeof m.id, 'number');
      assert.ok(!Number.isNaN(Date.parse(m.created)));
      for (const key of ['author', 'nickname', 'body']) assert.equal(typeof m[key], 'string');
      for (const key of ['edited', 'deleted']) assert.equal(typeof m[key], 'boolean');
    }
  });

  test('conversations list the peer, the latest message and the unread count, and others are hidden', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const list = (await alex.request('/api/conversations')).json();
    assert.deepEqual(list.map((c) => c.id).sort(), ['c1', 'c2', 'c4', 'c6']);
    const c2 = list.find((c) => c.id === 'c2');
    assert.deepEqual(c2, { id: 'c2', peer: { nickname: 'Sam Okafor', email: SAM }, latest: { own: false, body: 'Booked a table for four.' }, unread: 1 });
    assert.equal((await alex.request('/api/conversations/c3/messages')).status, 404);

    const newest = (await alex.request('/api/conversations/c2/messages')).json().at(-1).id;
    assert.equal((await alex.request('/api/conversations/c2/read', { method: 'PUT', json: { id: newest } })).status, 200);
    assert.equal((await alex.request('/api/conversations')).json().find((c) => c.id === 'c2').unread, 0);
  });

  test('a resent message with the same client_id is stored once', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const send = () => alex.request('/api/conversations/c2/messages', { method: 'POST', json: { body: '  On my way  ', client_id: 'b6a1f1f2-1111-4222-8333-444455556666' } });
    const first = await send();
    assert.equal(first.status, 201);
    assert.equal(first.json().body, 'On my way');
    const second = await send();
    assert.equal(second.status, 200);
    assert.equal(second.json().id, first.json().id);
    const bodies = (await alex.request('/api/conversations/c2/messages')).json().map((m) => m.body);
    assert.equal(bodies.filter((b) => b === 'On my way').length, 1);
    const refused = [{ body: '   ' }, { body: 'x'.repeat(4001) }, { body: 7 }];
    for (const json of refused) {
      const res = await alex.request('/api/conversations/c2/messages', { method: 'POST', json });
      assert.equal(res.status, 400);
      assert.ok(res.json().error.length > 0);
    }
  });

  test('reactions, edits and deletions follow ownership rules', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const list = (await alex.request('/api/conversations/c1/messages')).json();
    const own = list.find((m) => m.author === ALEX && !m.deleted);
    const theirs = list.find((m) => m.author === JULES && !m.deleted);

    const liked = await alex.request(`/api/messages/${theirs.id}/reaction`, { method: 'PUT', json: { emoji: '👀', active: true } });
    assert.deepEqual(liked.json().reactions.find((r) => r.emoji === '👀'), { emoji: '👀', count: 1, mine: true });
    const unliked = await alex.request(`/api/messages/${theirs.id}/reaction`, { method: 'PUT', json: { emoji: '👀', active: false } });
    assert.equal(unliked.json().reactions.some((r) => r.emoji === '👀'), false);
    assert.equal((await alex.request(`/api/messages/${theirs.id}/reaction`, { method: 'PUT', json: { emoji: '🙂', active: true } })).status, 400);

    assert.equal((await alex.request(`/api/messages/${theirs.id}`, { method: 'PATCH', json: { body: 'mine now' } })).status, 403);
    const edited = await alex.request(`/api/messages/${own.id}`, { method: 'PATCH', json: { body: 'Edited text ' } });
    assert.deepEqual([edited.json().body, edited.json().edited], ['Edited text ', true]);

    assert.equal((await alex.request(`/api/messages/${theirs.id}`, { method: 'DELETE', json: {} })).status, 403);
    const gone = await alex.request(`/api/messages/${own.id}`, { method: 'DELETE', json: {} });
    assert.deepEqual([gone.json().deleted, gone.json().body], [true, '']);
    assert.equal((await alex.request('/api/messages/99999', { method: 'DELETE', json: {} })).status, 404);
    const c3message = (await control.postMessage({ conversation: 'c3', author: SAM, body: 'private' })).id;
    assert.equal((await alex.request(`/api/messages/${c3message}/reaction`, { method: 'PUT', json: { emoji: '👍', active: true } })).status, 404);
  });

  test('people, direct conversations and the nickname', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const people = (await alex.request('/api/people')).json();
    assert.ok(people.some((p) => p.email === 'lena@quorvale.example' && p.nickname === 'Lena Fischer'));
    const existing = await alex.request('/api/dm', { method: 'POST', json: { email: JULES } });
    assert.deepEqual([existing.status, existing.json()], [200, { id: 'c1' }]);
    const started = await alex.request('/api/dm', { method: 'POST', json: { email: 'lena@quorvale.example' } });
    assert.equal(started.status, 201);
    assert.ok((await alex.request('/api/conversations')).json().some((c) => c.id === started.json().id && c.latest === null));
    assert.equal((await alex.request('/api/dm', { method: 'POST', json: { email: ALEX } })).status, 400);
    assert.equal((await alex.request('/api/dm', { method: 'POST', json: { email: 'nobody@quorvale.example' } })).status, 404);

    const renamed = await alex.request('/api/me', { method: 'PATCH', json: { nickname: ' Lex ' } });
    assert.deepEqual(renamed.json(), { email: ALEX, nickname: ' Lex ' });
    assert.equal((await alex.request('/api/conversations/c1/messages')).json().find((m) => m.author === ALEX).nickname, ' Lex ');
    for (const nickname of ['   ', 'x'.repeat(41), null]) {
      assert.equal((await alex.request('/api/me', { method: 'PATCH', json: { nickname } })).status, 400);
    }
  });

  test('invitation batches: idempotent preview, demo batches cannot be sent, deliveries become sent', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const ask = { recipients: ['a@example.com', 'B@example.com', 'b@example.com'], note: 'Join us', client_id: 'key-1' };
    const first = await alex.request('/api/invitations', { method: 'POST', json: ask });
    assert.equal(first.status, 201);
    const batch = first.json();
    assert.deepEqual(batch.deliveries.map((d) => [d.email, d.status]), [['a@example.com', 'draft'], ['B@example.com', 'draft']]);
    assert.equal(batch.demo, true);
    assert.equal(batch.reply_to, ALEX);
    assert.ok(batch.text.includes('Join us'));
    assert.equal((await alex.request('/api/invitations', { method: 'POST', json: ask })).json().id, batch.id);
    const demoSend = await alex.request(`/api/invitations/${batch.id}/deliveries/${batch.deliveries[0].id}`, { method: 'POST', json: {} });
    assert.equal(demoSend.status, 409);

    await control.settings({ local: false });
    const real = (await alex.request('/api/invitations', { method: 'POST', json: { ...ask, client_id: 'key-2' } })).json();
    assert.equal(real.demo, false);
    const sent = await alex.request(`/api/invitations/${real.id}/deliveries/${real.deliveries[1].id}`, { method: 'POST', json: {} });
    assert.equal(sent.json().status, 'sent');
    const history = (await alex.request('/api/invitations')).json();
    assert.deepEqual(history.map((b) => b.id), [real.id, batch.id]);
    assert.deepEqual(history[0].deliveries.map((d) => d.status), ['draft', 'sent']);

    for (const recipients of [[], ['not-an-address'], Array.from({ length: 21 }, (_, i) => `p${i}@example.com`)]) {
      const res = await alex.request('/api/invitations', { method: 'POST', json: { recipients, note: '' } });
      assert.equal(res.status, 400, JSON.stringify(recipients).slice(0, 40));
    }
  });

  test('the e-mail provider can fail or leave a delivery unconfirmed on demand, and a retry sends once', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.settings({ local: false });
    const batch = (await alex.request('/api/invitations', { method: 'POST', json: { recipients: ['a@example.com', 'b@example.com'], note: '' } })).json();
    const deliver = (d) => alex.request(`/api/invitations/${batch.id}/deliveries/${d.id}`, { method: 'POST', json: {} });
    await control.scriptDeliveries('A@example.com', 'fail');
    await control.scriptDeliveries('b@example.com', 'unconfirmed', 2);
    const failed = await deliver(batch.deliveries[0]);
    assert.deepEqual([failed.status, failed.json().error], [502, 'The email provider did not answer. Retry safely.']);
    for (let i = 0; i < 2; i += 1) assert.deepEqual(await deliver(batch.deliveries[1]).then((r) => [r.status, r.json().status]), [200, 'sending']);
    const statuses = async () => (await alex.request('/api/invitations')).json()[0].deliveries.map((d) => d.status);
    assert.deepEqual(await statuses(), ['uncertain', 'sending']);
    for (const d of batch.deliveries) assert.equal((await deliver(d)).json().status, 'sent');
    assert.deepEqual(await statuses(), ['sent', 'sent']);
    const bad = await control.call('POST', '/deliveries', { email: 'a@example.com', outcome: 'bounce' }).catch((e) => e.message);
    assert.match(bad, /400/);
  });

  test('batches can be laid down with deliveries at every status', async () => {
    const deliveries = ['draft', 'sending', 'sent', 'uncertain'].map((status, i) => ({ email: `p${i}@example.com`, status }));
    const made = await control.addInvitation(ALEX, deliveries);
    assert.equal(made.demo, false);
    const alex = server.client();
    await alex.signInDemo('alex');
    const [listed] = (await alex.request('/api/invitations')).json();
    assert.equal(listed.id, made.id);
    assert.deepEqual(listed.deliveries.map(({ email, status }) => ({ email, status })), deliveries);
    const refused = await control.call('POST', '/invitations', { email: ALEX, deliveries: [{ email: 'x@example.com', status: 'lost' }] }).catch((e) => e.message);
    assert.match(refused, /400/);
  });
});

describe('event stream', () => {
  test('needs a session and a cursor', async () => {
    const anonymous = await server.client().stream('/api/events/stream?after=0');
    assert.equal(anonymous.status, 401);
    anonymous.close();
    const alex = server.client();
    await alex.signInDemo('alex');
    for (const target of ['/api/events/stream', '/api/events/stream?after=-1', '/api/events/stream?after=1.0']) {
      const reader = await alex.stream(target);
      assert.equal(reader.status, 400, target);
      reader.close();
    }
  });

  test('opens with a packet at the cursor, then delivers events and pushed packets', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const { cursor } = (await alex.request('/api/events')).json();
    const reader = await alex.stream(`/api/events/stream?after=${cursor}`);
    assert.equal(reader.status, 200);
    assert.match(reader.res.headers['content-type'], /^text\/event-stream/);
    const hello = await reader.next((b) => b.data);
    assert.deepEqual(hello.data, { cursor, events: [] });

    const message = await control.postMessage({ conversation: 'c1', author: JULES, body: 'ping' });
    const live = await reader.next((b) => b.data?.events?.length, { from: 1 });
    assert.equal(live.id, String(live.data.cursor));
    assert.deepEqual(live.data.events, [{ id: live.data.cursor, type: 'message.created', actor: JULES, conversation: 'c1', message_id: message.id }]);

    const pushed = { cursor: 999, events: [], reset: true };
    assert.equal(await control.pushPacket(pushed, { email: ALEX }), 1);
    assert.deepEqual((await reader.next((b) => b.data?.cursor === 999)).data, pushed);
    assert.ok(reader.blocks.every((b) => !b.text.includes('\r')), 'blocks end with bare line feeds');
    reader.close();
  });

  test('sends the backlog after the cursor, only what the account may see, and a reset for a future cursor', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.postMessage({ conversation: 'c3', author: SAM, body: 'not for alex' });
    await control.postMessage({ conversation: 'c2', author: SAM, body: 'for alex' });
    const backlog = await alex.stream('/api/events/stream?after=0');
    const first = await backlog.next((b) => b.data);
    assert.equal(first.data.cursor, 2);
    assert.deepEqual(first.data.events.map((e) => e.conversation), ['c2']);
    backlog.close();

    const future = await alex.stream('/api/events/stream?after=18446744073709551615');
    assert.deepEqual((await future.next((b) => b.data)).data, { cursor: 2, events: [], reset: true });
    future.close();
  });

  test('a reconnecting browser\'s Last-Event-ID takes precedence over the first address', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.postMessage({ conversation: 'c2', author: SAM, body: 'one' });
    await control.postMessage({ conversation: 'c2', author: SAM, body: 'two' });
    const reader = await new Promise((resolve, reject) => {
      const req = https.request(`${server.origin}/api/events/stream?after=0`, {
        ca: server.ca, agent: false, headers: { Cookie: alex.cookieHeader(), 'Last-Event-ID': '1' },
      }, (res) => resolve(new EventStreamReader(req, res)));
      req.on('error', reject);
      req.end();
    });
    const first = await reader.next((b) => b.data);
    assert.deepEqual(first.data.events.map((e) => e.id), [2]);
    reader.close();
  });

  test('an expired session gets the expired event, its stream ends and its calls answer 401', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const reader = await alex.stream('/api/events/stream?after=0');
    await control.waitForStreams(1, { email: ALEX });
    assert.equal(await control.expire({ email: ALEX }), 1);
    const expired = await reader.next((b) => b.event === 'expired');
    assert.ok(expired.text.startsWith('event: expired'));
    await reader.waitForEnd();
    assert.equal((await alex.request('/api/me')).status, 401);
    assert.deepEqual(await control.streams(), []);
  });

  test('without the opening packet a stream stays silent until something is written', async () => {
    await control.settings({ opening_packet: false });
    const alex = server.client();
    await alex.signInDemo('alex');
    const reader = await alex.stream('/api/events/stream?after=0');
    assert.equal(reader.status, 200);
    await control.waitForStreams(1);
    assert.equal(reader.blocks.length, 0);
    await control.pushPacket({ cursor: 1, events: [] });
    assert.deepEqual((await reader.next()).data, { cursor: 1, events: [] });
    reader.close();
  });

  test('control can drop streams and write raw blocks', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const reader = await alex.stream('/api/events/stream?after=0');
    await control.waitForStreams(1);
    assert.equal(await control.writeStream({ raw: 'data: {"cursor":5}\r\n\r\n' }), 1);
    await until(() => reader.blocks.length >= 1);
    assert.equal(await control.dropStreams({}, 'destroy'), 1);
    await reader.waitForEnd();
  });

  test('control writes paced pieces, cut anywhere, and can end or cut the stream after them', async () => {
    await control.settings({ opening_packet: false });
    const alex = server.client();
    await alex.signInDemo('alex');
    const reader = await alex.stream('/api/events/stream?after=0');
    await control.waitForStreams(1);
    const euro = Buffer.from('data: {"cursor":1,"t":"€"}\n\n');
    const started = performance.now();
    const delivered = await control.writeStream({
      chunks: [{ base64: euro.subarray(0, 24).toString('base64') }, { base64: euro.subarray(24).toString('base64') }, { packet: { cursor: 2 } }, 'data: {"cur'],
      interval_ms: 50,
      then: 'destroy',
    });
    assert.equal(delivered, 1);
    assert.ok(performance.now() - started >= 150, 'the pieces are paced');
    await reader.waitForEnd();
    assert.deepEqual(reader.blocks.map((b) => b.data), [{ cursor: 1, t: '€' }, { cursor: 2 }]);
    assert.deepEqual(await control.streams(), []);

    for (const bad of [{ chunks: [] }, { chunks: [5] }, { chunks: ['x'], interval_ms: -1 }, { chunks: ['x'], then: 'later' }]) {
      await assert.rejects(control.writeStream(bad), /400/, JSON.stringify(bad));
    }
  });

  test('control pulses paced packets without events, each stamped when written, to the chosen streams', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const jules = server.client();
    await jules.signInDemo('jules');
    const reader = await alex.stream('/api/events/stream?after=0');
    const other = await jules.stream('/api/events/stream?after=0');
    await control.waitForStreams(2);
    // The stamps read the wall clock, in milliseconds with fractions.
    const started = Date.now();
    assert.deepEqual(await control.pulse(5, 100, { email: ALEX }), { delivered: 1, dropped: 0 });
    const pulsed = (await reader.next(() => reader.blocks.length >= 6)) && reader.blocks.slice(1).map((b) => b.data);
    assert.equal(pulsed.length, 5);
    for (const [i, packet] of pulsed.entries()) {
      assert.deepEqual(Object.keys(packet), ['cursor', 'events', 'sent']);
      assert.deepEqual(packet.events, []);
      // Written 10 ms apart, the first at once.
      assert.ok(packet.sent >= started + i * 10 - 1, `packet ${i} is not written early`);
    }
    assert.ok(pulsed.every((p, i) => i === 0 || p.sent > pulsed[i - 1].sent), 'stamps rise');
    assert.equal(other.blocks.length, 1, 'only the opening packet reaches the stream left out');
    for (const bad of [{ count: 0, rate: 10 }, { count: 1.5, rate: 10 }, { count: 1, rate: 0 }, { count: 1 }]) {
      await assert.rejects(control.call('POST', '/streams/pulse', bad), /400/, JSON.stringify(bad));
    }
    reader.close();
    other.close();
  });

  test('the stamps\' clock finds its offset to the wall clock though its thread is held up between readings', () => {
    // A clock 123.4 ms ahead whose thread stops for 15 ms right after a
    // reading, every 2 ms, before the wall clock is read: as a loaded machine
    // holds a thread up. Once a fine clock, once one in whole milliseconds.
    // The wall clock is the monotonic one here: the machine's own wall clock
    // drifts from it (it had moved 25 ms in one run), and that drift is what
    // the offset is for, not what this measures. The test runs through
    // without yielding, so nothing else sees the stand-in.
    const AHEAD = 123.4;
    const wall = () => performance.timeOrigin + performance.now();
    const dateNow = Date.now;
    Date.now = () => Math.floor(wall());
    try {
      // Once also held up for longer than the readings' time limit, after
      // the first reading between two of the wall clock: the readings made
      // after it still find the offset.
      const spin = (ms) => { for (const end = performance.now() + ms; performance.now() < end;); };
      for (const { name, coarse, within, first = 0 } of [
        { name: 'fine', coarse: false, within: 0.5 },
        { name: 'whole milliseconds', coarse: true, within: 1 },
        { name: 'held up past the time limit', coarse: true, within: 1, first: 120 },
      ]) {
        let resumed = performance.now();
        let readings = 0;
        const raw = () => {
          const value = wall() + AHEAD;
          readings += 1;
          if (readings === 2 && first > 0) {
            spin(first);
            resumed = performance.now();
          } else if (performance.now() - resumed > 2) {
            spin(15);
            resumed = performance.now();
          }
          return coarse ? Math.floor(value) : value;
        };
        const offset = clockOffset(raw);
        assert.ok(Math.abs(offset - AHEAD) <= within, `${name}: ${offset}`);
      }
    } finally {
      Date.now = dateNow;
    }
  });

  test('a pulse waits while its reader reconnects and writes the rest to the new stream', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const first = await alex.stream('/api/events/stream?after=0');
    await control.waitForStreams(1);
    // Three seconds of packets: the reader drops out after the second.
    const pulse = control.pulse(30, 10, { email: ALEX });
    await first.next(() => first.blocks.length >= 3, { timeoutMs: 10000 });
    assert.equal(await control.dropStreams({}, 'end'), 1);
    await first.waitForEnd();
    const second = await alex.stream('/api/events/stream?after=0');
    assert.deepEqual(await pulse, { delivered: 2, dropped: 0 });
    const stamped = (reader) => reader.blocks.filter((b) => typeof b.data?.sent === 'number').length;
    assert.equal(stamped(first) + stamped(second), 30);
    second.close();
  });
});

describe('seeded data of a given size', () => {
  let bulk;
  before(async () => {
    bulk = await startServer({ tls: authority, args: ['--seed', '3x120'] });
  });
  after(() => bulk?.stop());

  test('gives alex that many conversations of that many messages, in pages, the same after a reset', async () => {
    const alex = bulk.client();
    await alex.signInDemo('alex');
    const list = async () => (await alex.request('/api/conversations')).json();
    const conversations = await list();
    assert.deepEqual(conversations.map((c) => c.id), ['c1', 'c2', 'c3']);
    assert.deepEqual(conversations.map((c) => c.unread), [0, 0, 1]);
    let count = 0;
    let page = (await alex.request('/api/conversations/c2/messages')).json();
    const newest = page.at(-1).body;
    while (page.length > 0) {
      count += page.length;
      page = (await alex.request(`/api/conversations/c2/messages?before=${page[0].id}`)).json();
    }
    assert.equal(count, 120);
    const people = (await alex.request('/api/people')).json();
    assert.ok(people.some((p) => p.email === 'person03@quorvale.example'));
    await bulk.control.reset();
    await alex.signInDemo('alex');
    assert.deepEqual(await list(), conversations);
    assert.equal((await alex.request('/api/conversations/c2/messages')).json().at(-1).body, newest);
  });

  test('refuses a size it cannot lay down', async () => {
    for (const bad of ['0x5', '5x', '1x20000']) {
      await assert.rejects(startServer({ tls: authority, args: ['--seed', bad] }), /exited with 2/, bad);
    }
  });
});

describe('control API', () => {
  test('refuses calls without the token', async () => {
    const res = await httpsRequest(`${server.origin}/__control/health`, { ca: server.ca });
    assert.equal(res.status, 403);
    const wrong = await httpsRequest(`${server.origin}/__control/health`, { ca: server.ca, headers: { 'x-control-token': 'nope' } });
    assert.equal(wrong.status, 403);
  });

  test('records each request with its headers and body, and leaves control calls out', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await alex.request('/api/conversations/c1/messages', { headers: { 'If-None-Match': '"abc"', 'X-Extra': 'yes' } });
    await alex.request('/api/logout', { method: 'POST', json: { device: 'f'.repeat(64) } });
    const [list] = await control.requests({ path: '/api/conversations/c1/messages' });
    assert.equal(list.method, 'GET');
    assert.equal(list.headers['if-none-match'], '"abc"');
    assert.ok(list.raw_headers.some(([name, value]) => name === 'X-Extra' && value === 'yes'));
    assert.equal(list.status, 200);
    const [logout] = await control.requests({ path: '/api/logout', method: 'POST' });
    assert.deepEqual(JSON.parse(logout.body), { device: 'f'.repeat(64) });
    assert.equal(logout.headers.origin, server.origin);
    assert.equal(logout.headers['content-type'], 'application/json');
    assert.equal((await control.requests({ prefix: '/__control/' })).length, 0);
    assert.equal(await control.count(), 3);
  });

  test('fails the next N calls of a path with a status, then answers normally', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.rule({ path: '/api/me', times: 2, status: 503 });
    const statuses = [];
    for (let i = 0; i < 3; i += 1) statuses.push((await alex.request('/api/me')).status);
    assert.deepEqual(statuses, [503, 503, 200]);
    assert.equal((await alex.request('/api/conversations')).status, 200);
    const custom = await control.rule({ prefix: '/api/conversations/', method: 'GET', status: 200, headers: { ETag: ['"one"', '"two"'] }, body: 'not json' });
    assert.equal(custom.times, 1);
    const res = await alex.request('/api/conversations/c1/messages');
    assert.deepEqual([res.status, res.text], [200, 'not json']);
    assert.deepEqual(res.rawHeaders.filter((_, i, all) => i % 2 === 1 && /^etag$/i.test(all[i - 1])), ['"one"', '"two"']);
  });

  test('loses the answer of a call that took effect', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.rule({ method: 'POST', path: '/api/conversations/c2/messages', action: 'lose' });
    const send = () => alex.request('/api/conversations/c2/messages', { method: 'POST', json: { body: 'Lost answer', client_id: 'retry-1' } });
    const lost = await send();
    assert.deepEqual([lost.status, lost.json()], [502, { error: 'Injected failure (status 502).' }]);
    const again = await send();
    assert.equal(again.status, 200, 'the retry finds the message the lost call made');
    const bodies = (await alex.request('/api/conversations/c2/messages')).json().map((m) => m.body);
    assert.equal(bodies.filter((b) => b === 'Lost answer').length, 1);
    const [entry] = await control.requests({ method: 'POST', path: '/api/conversations/c2/messages' });
    assert.deepEqual([entry.status, entry.outcome, typeof entry.rule], [502, 'answered', 'number']);
  });

  test('delays an answer', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.rule({ path: '/api/people', delay_ms: 300 });
    const started = performance.now();
    const res = await alex.request('/api/people');
    assert.equal(res.status, 200);
    const took = performance.now() - started;
    assert.ok(took >= 290, `took ${took} ms`);
  });

  test('holds an answer until released, and can cut a connection or a body', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await control.rule({ path: '/api/me', action: 'hold' });
    const pending = alex.request('/api/me').then(() => 'answered', (e) => e.message);
    await control.waitForRequests({ path: '/api/me' });
    const early = await Promise.race([pending, new Promise((r) => setTimeout(() => r('still waiting'), 200))]);
    assert.equal(early, 'still waiting');
    assert.equal(await control.release(), 1);
    assert.notEqual(await pending, 'answered');

    await control.rule({ path: '/api/me', action: 'reset' });
    await assert.rejects(alex.request('/api/me'));
    await control.rule({ path: '/api/me', action: 'cut', status: 200, body: '{"email":"alex@quorvale.example"}' });
    await assert.rejects(alex.request('/api/me'));
    assert.equal((await alex.request('/api/me')).status, 200);
  });

  test('breaks off the body of a call that took effect after sending its own head', async () => {
    // The head, as soon as it arrives, and how the body then fares.
    const demoSignIn = () => new Promise((resolve, reject) => {
      const payload = JSON.stringify({ person: 'jules' });
      const req = https.request(`${server.origin}/auth/demo`, {
        method: 'POST', ca: server.ca, agent: false,
        headers: { Origin: server.origin, 'Content-Type': 'application/json', 'Content-Length': String(payload.length) },
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        const body = new Promise((done) => res.once('close', () => done({ complete: res.complete, received: Buffer.concat(chunks).length })));
        resolve({ status: res.statusCode, headers: res.headers, body });
      });
      req.on('error', reject);
      req.end(payload);
    });
    for (const action of ['cut', 'stall']) {
      await control.rule({ method: 'POST', path: '/auth/demo', action, real: true });
      const head = await demoSignIn();
      assert.equal(head.status, 200, action);
      const promised = Number(head.headers['content-length']);
      assert.ok(promised > 2, action);
      if (action === 'stall') {
        const [entry] = await control.requests({ path: '/auth/demo' });
        assert.equal(entry.outcome, 'pending');
        assert.equal(await control.release(), 1);
      }
      const body = await head.body;
      assert.equal(body.complete, false, action);
      assert.equal(body.received, Math.floor(promised / 2), action);
      // The session that the head's cookie names is live.
      const cookie = head.headers['set-cookie'][0].split(';')[0];
      const me = await httpsRequest(`${server.origin}/api/me`, { ca: server.ca, headers: { Cookie: cookie } });
      assert.deepEqual([me.status, me.json().email], [200, JULES], action);
      await control.call('DELETE', '/requests');
    }
    await assert.rejects(control.rule({ path: '/api/me', action: 'respond', real: true }), /400/);
  });

  test('answers raw bytes for headers that a well-behaved server could not send', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    const raw = Buffer.from('HTTP/1.1 200 OK\r\nETag: "a\x01b"\r\nContent-Length: 3\r\nConnection: close\r\n\r\n\xff\xfe!', 'latin1');
    await control.rule({ path: '/api/me', action: 'raw', raw_base64: raw.toString('base64') });
    // A bare TLS socket, because an HTTP client would refuse the control byte.
    const received = await new Promise((resolve, reject) => {
      const socket = tls.connect({ host: '127.0.0.1', port: server.port, ca: server.ca, servername: 'localhost' }, () => {
        socket.write(`GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ${alex.cookieHeader()}\r\n\r\n`);
      });
      const chunks = [];
      socket.on('data', (c) => chunks.push(c));
      socket.on('end', () => resolve(Buffer.concat(chunks)));
      socket.on('error', reject);
    });
    assert.deepEqual(received, raw);
    const [entry] = await control.requests({ path: '/api/me' });
    assert.equal(typeof entry.rule, 'number');
  });

  test('reset brings back the seeded data and forgets sessions, tokens, rules and records', async () => {
    const alex = server.client();
    await alex.signInDemo('alex');
    await alex.request('/api/dm', { method: 'POST', json: { email: 'lena@quorvale.example' } });
    await control.createDevice(ALEX);
    await control.rule({ path: '/api/people', status: 500, times: null });
    await control.reset();
    assert.equal((await alex.request('/api/me')).status, 401);
    assert.deepEqual(await control.devices(), []);
    assert.deepEqual((await control.call('GET', '/rules')).rules, []);
    assert.equal((await control.requests()).length, 1);
    await alex.signInDemo('alex');
    assert.equal((await alex.request('/api/people')).status, 200);
    assert.deepEqual((await alex.request('/api/conversations')).json().map((c) => c.id).sort(), ['c1', 'c2', 'c4', 'c6']);
  });
});

describe('front end files', () => {
  test('serves the folder with content types and falls back to the page', async () => {
    const browser = server.client();
    const cases = [
      { target: '/', type: /^text\/html/, body: /index/ },
      { target: '/index.html', type: /^text\/html/, body: /index/ },
      { target: '/landing', type: /^text\/html/, body: /landing/ },
      { target: '/app.mjs', type: /^text\/javascript/, body: /export/ },
      { target: '/app.css?v=fluent-controls', type: /^text\/css/, body: /body/ },
      { target: '/art/logo.webp', type: /^image\/webp/, body: /RIFF/ },
      { target: '/no/such/page', type: /^text\/html/, body: /index/ },
      { target: '/%2e%2e/secret.txt', type: /^text\/html/, body: /index/ },
      { target: '/..%5csecret.txt', type: /^text\/html/, body: /index/ },
    ];
    for (const c of cases) {
      const res = await browser.request(c.target);
      assert.equal(res.status, 200, c.target);
      assert.match(res.headers['content-type'], c.type, c.target);
      assert.match(res.text, c.body, c.target);
      assert.doesNotMatch(res.text, /outside the folder/, c.target);
    }
    assert.equal((await browser.request('/api/nothing-here')).status, 404);
  });
});

describe('in a browser', () => {
  test('same-origin calls pass, the session cookie stays out of script, and EventSource reads the stream', async () => {
    const browser = await launchChromium();
    try {
      const page = await (await browser.newContext({ ignoreHTTPSErrors: true })).newPage();
      await page.goto(`${server.origin}/`);
      const start = await page.evaluate(async () => {
        const demo = await fetch('/auth/demo', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"person":"alex"}' });
        const me = await (await fetch('/api/me')).json();
        const { cursor } = await (await fetch('/api/events')).json();
        window.received = [];
        const source = new EventSource(`/api/events/stream?after=${cursor}`);
        source.onmessage = (e) => window.received.push(JSON.parse(e.data));
        source.addEventListener('expired', () => { window.received.push('expired'); source.close(); });
        return { demo: demo.status, email: me.email, cookie: document.cookie };
      });
      assert.deepEqual(start, { demo: 200, email: ALEX, cookie: '' });
      const received = () => page.evaluate(() => window.received);
      await until(async () => (await received()).length === 1, { what: 'the opening packet' });
      const message = await control.postMessage({ conversation: 'c1', author: JULES, body: 'to the browser' });
      await until(async () => (await received()).length === 2, { what: 'the message packet' });
      await control.expire({ email: ALEX });
      await until(async () => (await received()).includes('expired'), { what: 'the expired event' });
      const [opening, live, expired] = await received();
      assert.deepEqual(opening, { cursor: 0, events: [] });
      assert.equal(live.events[0].message_id, message.id);
      assert.equal(expired, 'expired');
    } finally {
      await browser.close();
    }
  });
});

describe('certificate changes', () => {
  test('another certificate comes with new tickets, and the TLS record tells refused handshakes from accepted ones', async () => {
    // The test's own control client trusts both authorities.
    const both = new ControlClient(server.origin, [readFileSync(authority.ca), readFileSync(authority.rogueCa)], server.controlToken);
    await both.call('POST', '/certificate', { cert: readFileSync(authority.rogueCert, 'utf8'), key: readFileSync(authority.rogueKey, 'utf8') });
    try {
      // A client that carries only the first authority refuses the handshake.
      await assert.rejects(httpsRequest(`${server.origin}/auth/mode`, { ca: server.ca }));
      assert.deepEqual(await both.call('GET', '/tls'), { failures: 1, accepted: 0 });
      assert.equal((await both.call('GET', '/requests')).count, 0);
      // One that trusts the new one gets through and is counted.
      const res = await httpsRequest(`${server.origin}/auth/mode`, { ca: readFileSync(authority.rogueCa) });
      assert.equal(res.status, 200);
      assert.deepEqual(await both.call('GET', '/tls'), { failures: 1, accepted: 1 });
    } finally {
      await both.reset();
    }
    // A reset brings the first certificate back.
    assert.equal((await httpsRequest(`${server.origin}/auth/mode`, { ca: server.ca })).status, 200);
  });
});

describe('HTTP/2 beside HTTP/1.1', () => {
  // One HTTP/2 connection, as a browser or the program keeps one.
  function connect() {
    const session = http2.connect(server.origin, { ca: server.ca });
    session.on('error', () => {});
    return session;
  }

  // One call on `session`: its status, headers and body, or how its stream
  // was reset.
  function call(session, target, { method = 'GET', headers = {}, body } = {}) {
    return new Promise((resolve) => {
      const stream = session.request({ ':method': method, ':path': target, ...headers });
      const answer = { status: null, headers: null, text: '', reset: null };
      stream.on('response', (head) => { answer.status = head[':status']; answer.headers = head; });
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => { answer.text += chunk; });
      stream.on('error', () => {});
      stream.on('close', () => {
        if (stream.rstCode !== http2.constants.NGHTTP2_NO_ERROR) answer.reset = stream.rstCode;
        resolve(answer);
      });
      stream.end(body);
    });
  }

  // What a client offering both gets through ALPN on a new connection.
  function negotiated() {
    return new Promise((resolve, reject) => {
      const socket = tls.connect({ host: '127.0.0.1', port: server.port, ca: server.ca, servername: 'localhost', ALPNProtocols: ['h2', 'http/1.1'] },
        () => { resolve(socket.alpnProtocol); socket.end(); });
      socket.on('error', reject);
    });
  }

  test('calls in flight together on one connection each get their own answer, recorded as HTTP/2', async () => {
    const session = connect();
    try {
      const signIn = await call(session, '/auth/demo', { method: 'POST', headers: { origin: server.origin, 'content-type': 'application/json' }, body: '{"person":"alex"}' });
      assert.equal(signIn.status, 200);
      const cookie = signIn.headers['set-cookie'][0].split(';')[0];
      await control.rule({ path: '/api/people', delay_ms: 200, status: 503, times: null });
      const answers = await Promise.all([
        call(session, '/api/me', { headers: { cookie } }),
        call(session, '/api/people', { headers: { cookie } }),
        call(session, '/api/conversations/c1/messages', { headers: { cookie } }),
        call(session, '/api/me'),
      ]);
      assert.deepEqual(answers.map((a) => a.status), [200, 503, 200, 401]);
      assert.equal(JSON.parse(answers[0].text).email, ALEX);
      assert.match(answers[2].headers.etag, /^"/);
      const tag = answers[2].headers.etag;
      assert.equal((await call(session, '/api/conversations/c1/messages', { headers: { cookie, 'if-none-match': tag } })).status, 304);

      const records = await control.requests({ prefix: '/api/' });
      assert.equal(records.length, 5);
      assert.ok(records.every((r) => r.http === '2.0' && r.outcome === 'answered'), JSON.stringify(records.map((r) => [r.http, r.outcome])));
      assert.equal(records.find((r) => r.path === '/api/me' && r.status === 200).headers.cookie, cookie);
      // The one connection is the one handshake.
      assert.deepEqual(await control.call('GET', '/tls'), { failures: 0, accepted: 1 });
    } finally {
      session.close();
    }
  });

  test('the event stream runs as one stream of the connection beside other calls', async () => {
    const session = connect();
    try {
      const { cookie } = await control.createSession(ALEX);
      const stream = session.request({ ':path': '/api/events/stream?after=0', cookie });
      let text = '';
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => { text += chunk; });
      await until(() => text.includes('\n\n'), { what: 'the opening packet' });
      assert.equal((await call(session, '/api/me', { headers: { cookie } })).status, 200);
      await control.pushPacket({ cursor: 9, events: [] });
      await until(() => text.includes('"cursor":9'), { what: 'the pushed packet' });
      assert.equal(await control.expire({ email: ALEX }), 1);
      await until(() => text.includes('event: expired\n') && stream.closed, { what: 'the expired block and the end' });
    } finally {
      session.close();
    }
  });

  test('a cut call resets only its own stream, and raw bytes are sent again over HTTP/1.1', async () => {
    const session = connect();
    try {
      const { cookie } = await control.createSession(ALEX);
      const other = call(session, '/api/me', { headers: { cookie } });
      await control.rule({ path: '/api/people', action: 'reset' });
      assert.equal((await call(session, '/api/people', { headers: { cookie } })).reset, http2.constants.NGHTTP2_INTERNAL_ERROR);
      await control.rule({ path: '/api/people', action: 'cut', status: 200, body: '[1,2,3,4]' });
      const cut = await call(session, '/api/people', { headers: { cookie } });
      assert.deepEqual([cut.status, cut.text], [200, '[1,2']);
      // Reset with an error: the body falls short of its length.
      assert.ok(cut.reset > 0, `reset ${cut.reset}`);
      await control.rule({ path: '/api/people', action: 'hold' });
      const held = call(session, '/api/people', { headers: { cookie } });
      await control.waitForRequests({ path: '/api/people' }, 3);
      assert.equal(await control.release(), 1);
      assert.equal((await held).reset, http2.constants.NGHTTP2_INTERNAL_ERROR);
      assert.equal((await other).status, 200, 'the other call on the connection went on');

      // The raw rule stays for the call sent again on HTTP/1.1, and only that one is recorded.
      await control.rule({ path: '/api/people', action: 'raw', raw: 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok' });
      assert.equal((await call(session, '/api/people', { headers: { cookie } })).reset, http2.constants.NGHTTP2_HTTP_1_1_REQUIRED);
      assert.equal((await control.call('GET', '/rules')).rules.length, 1);
      assert.equal((await control.requests({ path: '/api/people' })).length, 3);
      const again = await httpsRequest(`${server.origin}/api/people`, { ca: server.ca, headers: { Cookie: cookie } });
      assert.deepEqual([again.status, again.text], [200, 'ok']);
      assert.equal((await control.requests({ path: '/api/people' })).length, 4);
    } finally {
      session.close();
    }
  });

  test('HTTP/1.1 alone on demand: open connections are cut, new ones get HTTP/1.1 and count as handshakes, a reset offers HTTP/2 again', async () => {
    assert.equal(await negotiated(), 'h2');
    const session = connect();
    try {
      assert.equal((await call(session, '/auth/mode')).status, 200);
      const closed = new Promise((resolve) => session.once('close', resolve));
      assert.deepEqual(await control.call('POST', '/protocols', { http2: false }), { http2: false });
      await closed;
      assert.deepEqual(await control.call('GET', '/protocols'), { http2: false });
      assert.equal(await negotiated(), 'http/1.1');
      const before = (await control.call('GET', '/tls')).accepted;
      assert.equal((await httpsRequest(`${server.origin}/auth/mode`, { ca: server.ca })).status, 200);
      assert.equal((await control.call('GET', '/tls')).accepted, before + 1);
      const [record] = (await control.requests({ path: '/auth/mode' })).slice(-1);
      assert.equal(record.http, '1.1');
    } finally {
      session.close();
    }
    await control.reset();
    assert.equal(await negotiated(), 'h2');
  });

  test('--http1 starts a server that offers HTTP/1.1 alone, also after a reset', async () => {
    const only = await startServer({ tls: authority, args: ['--http1'] });
    try {
      await only.control.reset();
      const socket = await new Promise((resolve, reject) => {
        const s = tls.connect({ host: '127.0.0.1', port: only.port, ca: only.ca, servername: 'localhost', ALPNProtocols: ['h2', 'http/1.1'] }, () => resolve(s));
        s.on('error', reject);
      });
      assert.equal(socket.alpnProtocol, 'http/1.1');
      socket.end();
      assert.deepEqual(await only.control.call('GET', '/protocols'), { http2: false });
    } finally {
      await only.stop();
    }
  });
});
