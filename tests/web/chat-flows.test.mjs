// SPDX-License-Identifier: MIT
// The page in Chromium against the fake chat server, as a signed-in user
// works with it: sending with safe retries, message actions, the people
// picker, the nickname, invitations, and the approval of a desktop sign-in
// that ends at a loopback listener of the test's own.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';
import { makeTestCa, startServer } from '../server/client.mjs';

const ASSETS = fileURLToPath(new URL('../../assets', import.meta.url));
const ALEX = 'alex@quorvale.example';
// Long enough for a page that loads and draws over the network, short
// enough that a fault shows as a failure rather than a hung run.
const STEP_MS = 10_000;

let tmp;
let server;
let control;
let browser;

before(async () => {
  tmp = mkdtempSync(path.join(os.tmpdir(), 'quorvale-flows-'));
  server = await startServer({ tls: await makeTestCa(path.join(tmp, 'tls')), assets: ASSETS });
  control = server.control;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

beforeEach(async () => {
  await control.reset();
});

// Chromium logs every failed answer as a console error; the failures these
// tests inject are expected, anything else is a fault of the page.
const INJECTED = /Failed to load resource: the server responded with a status of (4|5)\d\d/u;

async function openPage({ email = ALEX, at = '/', prepare = async () => {} } = {}) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  context.setDefaultTimeout(STEP_MS);
  if (email) {
    const { cookie } = await control.createSession(email);
    const [name, value] = cookie.split('=');
    await context.addCookies([{ name, value, url: server.origin, secure: true, httpOnly: true, sameSite: 'Lax' }]);
  }
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && !INJECTED.test(message.text())) problems.push(`console: ${message.text()}`);
  });
  await prepare(page);
  await page.goto(`${server.origin}${at}`);
  if (email) await page.locator('#workspace').waitFor({ state: 'visible' });
  return {
    page,
    problems,
    async close() {
      await context.close();
      assert.deepEqual(problems, [], 'the page ran without errors');
    },
  };
}

async function openConversation(page, id) {
  await page.locator(`button.conversation-open[data-conversation="${id}"]`).click();
  await page.locator('#composer').waitFor({ state: 'visible' });
}

const messageRow = (page, text) => page.locator('#messages article.message', { hasText: text });

// Whether the element is what a person sees at its place: nothing, such as a
// dialog's backdrop, lies over it.
const seenOnTop = (page, selector) => page.evaluate((wanted) => {
  const node = document.querySelector(wanted);
  const box = node.getBoundingClientRect();
  return box.width > 0 && node.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
}, selector);
const posts = (conversation) => control.requests({ method: 'POST', path: `/api/conversations/${conversation}/messages` });

// Waits until the server has answered the `count`th post to c2 with `status`
// and the page has finished that send.
async function sendAnswered(page, count, status) {
  await control.waitForRequests({ method: 'POST', path: '/api/conversations/c2/messages' }, count, STEP_MS);
  await page.waitForFunction(() => !document.getElementById('send').disabled);
  assert.equal((await posts('c2'))[count - 1].status, status);
}

async function serverMessages(conversation, email = ALEX) {
  const reader = server.client();
  const { cookie } = await control.createSession(email);
  const [name, value] = cookie.split('=');
  reader.cookies.set(name, value);
  return (await reader.request(`/api/conversations/${conversation}/messages`)).json();
}

describe('composer and message actions', () => {
  test('Enter sends the trimmed text, empties the composer and shows the message', async () => {
    const { page, close } = await openPage();
    await openConversation(page, 'c2');
    await page.locator('#draft').fill('  See you at 12:30  ');
    await assert.doesNotReject(page.locator('#character-count').filter({ hasText: '20 / 4000' }).waitFor());
    await page.locator('#draft').press('Enter');
    await messageRow(page, 'See you at 12:30').waitFor();
    assert.equal(await page.locator('#draft').inputValue(), '');
    assert.equal(await page.locator('#character-count').textContent(), '0 / 4000');
    const [sent] = await posts('c2');
    const body = JSON.parse(sent.body);
    assert.equal(body.body, 'See you at 12:30');
    assert.match(body.client_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/u);
    await close();
  });

  test('a send whose answers are lost is retried with its client id, also after a reload, and posts one message', async () => {
    const text = 'Booked the room for the retro';
    // The first attempt is stored but its answer lost; the second is refused outright.
    await control.rule({ method: 'POST', path: '/api/conversations/c2/messages', action: 'lose' });
    await control.rule({ method: 'POST', path: '/api/conversations/c2/messages', status: 503 });
    const { page, close } = await openPage();
    await openConversation(page, 'c2');
    await page.locator('#draft').fill(text);
    await page.locator('#draft').press('Enter');
    // The lost post made its message, whose live event refreshes the page
    // and may clear the status line at any moment: the server's record and
    // the send button tell when the attempt is over.
    await sendAnswered(page, 1, 502);
    assert.equal(await page.locator('#draft').inputValue(), text, 'the text stays for the retry');
    await page.locator('#send').click();
    await sendAnswered(page, 2, 503);
    assert.equal(await page.locator('#draft').inputValue(), text);

    await page.reload();
    await page.locator('#composer').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#draft').inputValue(), text, 'the draft comes back with the conversation');
    await page.locator('#draft').press('Enter');
    await page.waitForFunction(() => document.getElementById('draft').value === '');
    const ids = (await posts('c2')).map((call) => JSON.parse(call.body).client_id);
    assert.equal(ids.length, 3);
    assert.equal(new Set(ids).size, 1, 'every attempt carried the same client id');
    const stored = (await serverMessages('c2')).filter((m) => m.body === text);
    assert.equal(stored.length, 1, 'one message on the server');
    assert.equal(await messageRow(page, text).count(), 1);
    await close();
  });

  test('edit, react and delete an own message', async () => {
    const { page, close } = await openPage();
    await openConversation(page, 'c1');
    const own = messageRow(page, 'I pushed the new colour tokens.');
    await own.getByRole('button', { name: 'Edit', exact: true }).click();
    assert.equal(await page.locator('#edit-body').inputValue(), 'I pushed the new colour tokens.');
    await page.locator('#edit-body').fill('I pushed the new colour tokens and icons.');
    await page.locator('#edit-form button[type="submit"]').click();
    const edited = messageRow(page, 'I pushed the new colour tokens and icons.');
    await edited.waitFor();
    assert.equal(await page.locator('#edit-dialog').isVisible(), false);

    const eyes = edited.locator('button.reaction', { hasText: '👀' });
    await eyes.click();
    await edited.locator('button.reaction.active', { hasText: '👀 1' }).waitFor();
    assert.equal(await eyes.getAttribute('aria-pressed'), 'true');
    await eyes.click();
    await edited.locator('button.reaction[aria-pressed="false"]', { hasText: /^👀$/u }).waitFor();
    const reactions = (await control.requests({ method: 'PUT', prefix: '/api/messages/' })).map((call) => JSON.parse(call.body));
    assert.deepEqual(reactions, [{ emoji: '👀', active: true }, { emoji: '👀', active: false }]);

    const questions = [];
    page.once('dialog', (dialog) => {
      questions.push(dialog.message());
      dialog.dismiss();
    });
    await edited.getByRole('button', { name: 'Delete', exact: true }).click();
    assert.deepEqual(questions, ['Delete this message? A deletion marker will remain.']);
    page.once('dialog', (dialog) => dialog.accept());
    await edited.getByRole('button', { name: 'Delete', exact: true }).click();
    await edited.waitFor({ state: 'detached' });
    await page.locator('#messages .message-body.muted', { hasText: 'Message deleted' }).nth(1).waitFor();
    assert.equal((await control.requests({ method: 'DELETE', prefix: '/api/messages/' })).length, 1, 'declining sent nothing');
    await close();
  });

  test('a failed edit keeps the dialog open with the text and shows why inside it', async () => {
    await control.rule({ method: 'PATCH', prefix: '/api/messages/', status: 503, times: 2 });
    const { page, close } = await openPage();
    await openConversation(page, 'c1');
    const edit = () => messageRow(page, 'I pushed the new colour tokens.').getByRole('button', { name: 'Edit', exact: true }).click();
    await edit();
    await page.locator('#edit-body').fill('A careful rewrite');
    await page.locator('#edit-form button[type="submit"]').click();
    await page.locator('#edit-status').filter({ hasText: 'Injected failure (status 503).' }).waitFor();
    assert.equal(await seenOnTop(page, '#edit-status'), true, 'the failure shows in the dialog, not behind it');
    assert.equal(await page.locator('#edit-status').getAttribute('role'), 'status');
    assert.equal(await page.locator('#status').textContent(), '');
    assert.equal(await page.locator('#edit-dialog').isVisible(), true);
    assert.equal(await page.locator('#edit-body').inputValue(), 'A careful rewrite');
    // Cancelled and opened again, the dialog starts without the old failure.
    await page.keyboard.press('Escape');
    await edit();
    assert.equal(await page.locator('#edit-status').textContent(), '');
    await page.locator('#edit-body').fill('A careful rewrite');
    await page.locator('#edit-form button[type="submit"]').click();
    await page.locator('#edit-status').filter({ hasText: 'Injected failure (status 503).' }).waitFor();
    await page.locator('#edit-form button[type="submit"]').click();
    await messageRow(page, 'A careful rewrite').waitFor();
    assert.equal(await page.locator('#edit-dialog').isVisible(), false);
    await close();
  });
});

describe('people and profile', () => {
  test('the picker lists everyone else, filters, and starts a new conversation', async () => {
    const { page, close } = await openPage();
    await page.locator('#new-message').click();
    await page.locator('#people-dialog').waitFor({ state: 'visible' });
    const people = page.locator('#people-list button.person');
    await people.first().waitFor();
    const listed = await people.locator('span').allTextContents();
    assert.ok(!listed.includes(ALEX), 'the user is not listed');
    assert.equal(listed.length, 5);
    await page.locator('#people-search').fill('nobody here');
    await page.locator('#people-list p', { hasText: 'No matching people.' }).waitFor();
    await page.locator('#people-search').fill('FISCHER');
    assert.deepEqual(await people.locator('strong').allTextContents(), ['Lena Fischer']);
    await people.click();
    await page.locator('#conversation-title', { hasText: 'Lena Fischer' }).waitFor();
    assert.equal(await page.locator('#people-dialog').isVisible(), false);
    const [dm] = await control.requests({ method: 'POST', path: '/api/dm' });
    assert.deepEqual([JSON.parse(dm.body), dm.status], [{ email: 'lena@quorvale.example' }, 201]);
    await page.locator('#draft').fill('Hi Lena!');
    await page.locator('#draft').press('Enter');
    await messageRow(page, 'Hi Lena!').waitFor();
    await close();
  });

  test('the nickname dialog keeps a refused name, and a saved one shows on the profile and in the timeline', async () => {
    await control.rule({ method: 'PATCH', path: '/api/me', status: 503 });
    const { page, close } = await openPage();
    await openConversation(page, 'c1');
    await page.locator('#profile').click();
    assert.equal(await page.locator('#nickname').inputValue(), 'Alex Morgan');
    assert.equal(await page.locator('#profile-email').textContent(), ALEX);
    await page.locator('#nickname').fill('Lex');
    await page.locator('#profile-form button[type="submit"]').click();
    await page.locator('#profile-status').filter({ hasText: 'Injected failure (status 503).' }).waitFor();
    assert.equal(await seenOnTop(page, '#profile-status'), true, 'the failure shows in the dialog, not behind it');
    assert.equal(await page.locator('#status').textContent(), '');
    assert.equal(await page.locator('#profile-dialog').isVisible(), true);
    assert.equal(await page.locator('#nickname').inputValue(), 'Lex');
    await page.locator('#profile-form button[type="submit"]').click();
    await page.locator('#profile', { hasText: /^Lex$/u }).waitFor();
    assert.equal(await page.locator('#profile-dialog').isVisible(), false);
    await messageRow(page, 'I pushed the new colour tokens.').locator('strong', { hasText: /^Lex$/u }).waitFor();
    await close();
  });
});

// A dialog that takes typing opens with the focus in its field: what the
// user types at once lands there, and for the nickname Enter then saves it.
describe('dialogs that open for typing', () => {
  const cases = [
    {
      dialog: 'profile-dialog', opener: '#profile', field: 'nickname', typed: 'Lex', value: 'Alex MorganLex',
      async enter(page) {
        await page.keyboard.press('Enter');
        await page.locator('#profile', { hasText: /^Alex MorganLex$/u }).waitFor();
        const [patch] = await control.requests({ method: 'PATCH', path: '/api/me' });
        assert.deepEqual(JSON.parse(patch.body), { nickname: 'Alex MorganLex' });
      },
    },
    { dialog: 'invite-dialog', opener: '#invite-people', field: 'invite-emails', typed: 'p1@example.com', value: 'p1@example.com' },
  ];
  for (const { dialog, opener, field, typed, value, enter } of cases) {
    test(`${dialog} opens with the focus in ${field}`, async () => {
      const { page, close } = await openPage();
      await openConversation(page, 'c1');
      await page.locator(opener).click();
      await page.locator(`#${dialog}`).waitFor({ state: 'visible' });
      await page.keyboard.type(typed);
      assert.equal(await page.locator(`#${field}`).inputValue(), value);
      assert.equal(await page.evaluate(() => document.activeElement.id), field);
      await enter?.(page);
      await close();
    });
  }
});

describe('the end of a session with a dialog open', () => {
  const cases = [
    {
      dialog: 'profile-dialog',
      async open(page) {
        await page.locator('#profile').click();
        await page.locator('#nickname').fill('Lex');
      },
      rule: { method: 'PATCH', path: '/api/me' },
      act: (page) => page.locator('#profile-form button[type="submit"]').click(),
    },
    {
      dialog: 'edit-dialog',
      async open(page) {
        await messageRow(page, 'I pushed the new colour tokens.').getByRole('button', { name: 'Edit', exact: true }).click();
        await page.locator('#edit-body').fill('A careful rewrite');
      },
      rule: { method: 'PATCH', prefix: '/api/messages/' },
      act: (page) => page.locator('#edit-form button[type="submit"]').click(),
    },
    {
      // Not the dialog's own call: a refresh behind it, as when the window gains the focus.
      dialog: 'people-dialog',
      open: (page) => page.locator('#new-message').click(),
      rule: { path: '/api/conversations' },
      act: (page) => page.evaluate(() => window.dispatchEvent(new Event('focus'))),
    },
  ];
  for (const { dialog, open, rule, act } of cases) {
    test(`a 401 with ${dialog} open closes it and the sign-in screen says why`, async () => {
      const { page, close } = await openPage();
      await openConversation(page, 'c1');
      await open(page);
      await page.locator(`#${dialog}`).waitFor({ state: 'visible' });
      await control.rule({ ...rule, status: 401, json: { error: 'Sign in again.' } });
      await act(page);
      await page.locator('#demo').waitFor({ state: 'visible' });
      assert.equal(await page.locator('dialog[open]').count(), 0, 'no dialog stands over the sign-in screen');
      assert.equal(await page.locator('#demo-status').textContent(), 'Your session ended. Sign in again.');
      assert.equal(await seenOnTop(page, '#demo-status'), true);
      assert.equal(await seenOnTop(page, '#demo-people button'), true);
      await close();
    });
  }
});

describe('invitations', () => {
  const lines = (page) => page.locator('#invite-recipients li').allTextContents();

  test('a walk stops at a failed delivery and its retry sends the rest, one at a time', async () => {
    await control.settings({ local: false });
    await control.scriptDeliveries('p2@example.com', 'fail');
    const { page, close } = await openPage();
    await page.locator('#invite-people').click();
    await page.locator('#invite-dialog').waitFor({ state: 'visible' });
    await page.waitForFunction(() => document.getElementById('invite-history-list').textContent === 'No invitations yet.');
    await page.locator('#invite-emails').fill('p1@example.com,\np2@example.com; p3@example.com,');
    await page.locator('#invite-note').fill('Come and say hello.');
    await page.locator('#invite-form button[type="submit"]').click();
    await page.locator('#invite-preview').waitFor({ state: 'visible' });
    assert.deepEqual(await lines(page), ['p1@example.com — Ready', 'p2@example.com — Ready', 'p3@example.com — Ready']);
    assert.match(await page.locator('#invite-body').textContent(), /Come and say hello\./u);
    assert.equal(await page.locator('#invite-send').textContent(), 'Send invitations');

    await page.locator('#invite-send').click();
    await page.locator('#invite-status', { hasText: 'The email provider did not answer. Retry safely.' }).waitFor();
    assert.deepEqual(await lines(page), [
      'p1@example.com — Accepted by email provider',
      'p2@example.com — Unconfirmed — retry safely',
      'p3@example.com — Ready',
    ]);
    assert.equal(await page.locator('#invite-send').textContent(), 'Retry remaining invitations');

    await page.locator('#invite-send').click();
    await page.locator('#invite-status', { hasText: 'Invitations accepted by the email provider. Inbox delivery may take a moment.' }).waitFor();
    assert.equal(await page.locator('#invite-send').textContent(), 'Invitations sent');
    assert.equal(await page.locator('#invite-send').isDisabled(), true);
    const calls = await control.requests({ method: 'POST', prefix: '/api/invitations/' });
    const delivered = calls.map((call) => call.path.split('/').pop());
    assert.deepEqual(delivered, ['d1', 'd2', 'd2', 'd3']);
    assert.ok(Date.parse(calls[3].time) - Date.parse(calls[2].time) >= 650, 'the next delivery waits its gap');
    await close();
  });

  test('a delivery the provider leaves unconfirmed is not reported as accepted', async () => {
    await control.settings({ local: false });
    await control.scriptDeliveries('p1@example.com', 'unconfirmed');
    const { page, close } = await openPage();
    await page.locator('#invite-people').click();
    await page.locator('#invite-emails').fill('p1@example.com');
    await page.locator('#invite-form button[type="submit"]').click();
    await page.locator('#invite-send').click();
    await page.locator('#invite-status', { hasText: 'Not every invitation was accepted yet. Retry the remaining ones safely.' }).waitFor();
    assert.deepEqual(await lines(page), ['p1@example.com — Sending / awaiting confirmation']);
    assert.equal(await page.locator('#invite-send').textContent(), 'Retry remaining invitations');
    await close();
  });

  test('recent batches show every delivery status, and a local demo batch is preview only', async () => {
    const statuses = ['draft', 'sending', 'sent', 'uncertain'];
    await control.addInvitation(ALEX, statuses.map((status, i) => ({ email: `p${i}@example.com`, status })));
    const { page, close } = await openPage();
    await page.getByRole('button', { name: 'Invite people' }).click();
    await page.locator('#invite-history').click();
    await page.locator('#invite-history-list button.history-invitation', { hasText: '· 4 recipients' }).click();
    assert.deepEqual(await lines(page), [
      'p0@example.com — Ready',
      'p1@example.com — Sending / awaiting confirmation',
      'p2@example.com — Accepted by email provider',
      'p3@example.com — Unconfirmed — retry safely',
    ]);
    await page.locator('#invite-back').click();
    await page.locator('#invite-emails').fill('demo@example.com');
    await page.locator('#invite-form button[type="submit"]').click();
    await page.locator('#invite-status', { hasText: 'Local demo: preview only. No emails will be sent.' }).waitFor();
    assert.equal(await page.locator('#invite-send').isDisabled(), true);
    await close();
  });
});

describe('desktop sign-in approval in the browser', () => {
  const CALLBACK_TEXT = 'Return to Quorvale Chat to finish signing in. You may close this tab.';
  let listener;
  let callbacks;

  before(async () => {
    // Plays the program's loopback listener.
    callbacks = [];
    listener = createServer((req, res) => {
      // The browser may also ask for a page icon.
      if (req.url.startsWith('/callback')) callbacks.push(req.url);
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' }).end(CALLBACK_TEXT);
    });
    await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  });

  after(() => listener?.close());
  beforeEach(() => {
    callbacks.length = 0;
  });

  function handoff() {
    const verifier = randomBytes(32).toString('base64url');
    const challenge = createHash('sha256').update(verifier).digest('base64url');
    const state = randomBytes(32).toString('hex');
    const fields = { challenge, port: listener.address().port, state };
    return { verifier, ...fields, fragment: `#desktop=${Buffer.from(JSON.stringify(fields)).toString('base64url')}` };
  }

  test('a valid hand-off kept through the sign-in is approved and sent to the loopback listener', async () => {
    const offer = handoff();
    // Not signed in yet: the page keeps the offer while the user picks a demo account.
    const { page, close } = await openPage({ email: null, at: `/${offer.fragment}` });
    await page.getByRole('button', { name: 'Continue as alex' }).click();
    await page.locator('#desktop-login-dialog').waitFor({ state: 'visible' });
    assert.equal(new URL(page.url()).hash, '', 'the hand-off left the address');
    assert.equal(await page.locator('#desktop-login-account').textContent(), ALEX);
    await Promise.all([page.waitForURL(/\/callback\?/u), page.locator('#desktop-login-approve').click()]);
    assert.equal(await page.locator('body').textContent(), CALLBACK_TEXT);
    assert.equal(callbacks.length, 1);
    const query = new URL(callbacks[0], 'http://127.0.0.1').searchParams;
    assert.equal(query.get('state'), offer.state);
    assert.match(query.get('code'), /^[0-9a-f]{64}$/u);
    // The code is the one the program can trade for a device token.
    const exchange = await server.client().request('/auth/desktop/exchange', { method: 'POST', json: { code: query.get('code'), verifier: offer.verifier } });
    assert.equal(exchange.status, 200);
    assert.equal(exchange.json().email, ALEX);
    await page.goBack();
    await page.locator('#workspace').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#desktop-login-dialog').isVisible(), false, 'an approved offer is gone');
    await close();
  });

  test('an offer older than five minutes is dropped, and a malformed hand-off is ignored', async () => {
    const offer = handoff();
    const start = Date.now();
    const { page, close } = await openPage({ email: null, at: `/${offer.fragment}`, prepare: (p) => p.clock.setFixedTime(start) });
    await page.getByRole('button', { name: 'Continue as alex' }).waitFor();
    assert.ok(await page.evaluate(() => sessionStorage.getItem('desktop-login')));
    await page.clock.setFixedTime(start + 5 * 60 * 1000 + 1);
    await page.getByRole('button', { name: 'Continue as alex' }).click();
    await page.locator('#workspace').waitFor({ state: 'visible' });
    await page.waitForFunction(() => sessionStorage.getItem('desktop-login') === null);
    assert.equal(await page.locator('#desktop-login-dialog').isVisible(), false);

    // Another path, so that the page loads anew rather than following a fragment.
    await page.goto(`${server.origin}/index.html${offer.fragment.slice(0, -4)}`);
    await page.locator('#workspace').waitFor({ state: 'visible' });
    assert.equal(page.url(), `${server.origin}/`);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('desktop-login')), null);
    assert.equal(await page.locator('#desktop-login-dialog').isVisible(), false);
    assert.deepEqual(await control.requests({ path: '/api/desktop/authorize' }), []);
    assert.deepEqual(callbacks, []);
    await close();
  });

  test('a failed approval shows why, keeps the offer and can be tried again', async () => {
    const offer = handoff();
    await control.rule({ method: 'POST', path: '/api/desktop/authorize', status: 503 });
    const { page, close } = await openPage({ at: `/${offer.fragment}` });
    await page.locator('#desktop-login-approve').click();
    await page.locator('#desktop-login-status', { hasText: 'Injected failure (status 503).' }).waitFor();
    assert.equal(await page.locator('#desktop-login-approve').isDisabled(), false);
    await Promise.all([page.waitForURL(/\/callback\?/u), page.locator('#desktop-login-approve').click()]);
    assert.equal(callbacks.length, 1);
    await close();
  });
});
