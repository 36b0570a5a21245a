// SPDX-License-Identifier: MIT
// Invitations: the rules of the dialog, and the delivery walk one request at a
// time with its gap, its stop at a failure and its safe retry.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeStorage } from './support/storage.mjs';
import { button, element, fakePage, install } from './support/page.mjs';
import { settle } from './support/shell.mjs';
import { deferred } from './support/live.mjs';
import {
  DELIVERY_GAP_MS, TEXTS, historyLabel, recipientLine, recipientsOf, sendButton, setUpInvitations, walkOutcome,
} from '../../assets/invitations.mjs';

const batchOf = (statuses, extra = {}) => ({
  id: 'inv1',
  created: '2026-12-14T17:38:00Z',
  from: 'Quorvale Chat <invitations@quorvale.example>',
  reply_to: 'alex@quorvale.example',
  subject: 'Alex invited you',
  text: 'Hello\nthere',
  deliveries: statuses.map((status, i) => ({ id: `d${i + 1}`, email: `p${i + 1}@example.com`, status })),
  demo: false,
  ...extra,
});

test('addresses split at any run of blanks, line breaks, commas and semicolons', () => {
  const wanted = ['a@x.example', 'b@x.example', 'c@x.example'];
  for (const text of ['a@x.example,b@x.example;c@x.example', ' a@x.example ,, b@x.example\n\n;c@x.example,', 'a@x.example\tb@x.example ; ;c@x.example']) {
    assert.deepEqual(recipientsOf(text), wanted, JSON.stringify(text));
  }
  assert.deepEqual(recipientsOf(' ,;\n'), []);
});

test('each status has its text on the recipient line', () => {
  const lines = batchOf(['draft', 'sending', 'sent', 'uncertain', 'bounced']).deliveries.map(recipientLine);
  assert.deepEqual(lines, [
    'p1@example.com — Ready',
    'p2@example.com — Sending / awaiting confirmation',
    'p3@example.com — Accepted by email provider',
    'p4@example.com — Unconfirmed — retry safely',
    'p5@example.com — bounced',
  ]);
});

test('history labels count recipients, with "s" unless there is exactly one', () => {
  const date = (d) => d.toISOString().slice(0, 10);
  assert.equal(historyLabel(batchOf(['sent']), date), '2026-12-14 · 1 recipient');
  assert.equal(historyLabel(batchOf(['sent', 'draft', 'draft']), date), '2026-12-14 · 3 recipients');
  assert.equal(historyLabel(batchOf([]), date), '2026-12-14 · 0 recipients');
});

test('the send button follows the batch', () => {
  const cases = [
    [batchOf(['draft', 'draft']), false, { disabled: false, text: 'Send invitations' }],
    [batchOf(['sent', 'uncertain', 'draft']), false, { disabled: false, text: 'Retry remaining invitations' }],
    [batchOf(['sent', 'sent']), false, { disabled: true, text: 'Invitations sent' }],
    [batchOf([]), false, { disabled: true, text: 'Invitations sent' }],
    [batchOf(['draft'], { demo: true }), false, { disabled: true, text: 'Send invitations' }],
    [batchOf(['sending', 'draft']), true, { disabled: true, text: 'Retry remaining invitations' }],
  ];
  for (const [batch, sending, wanted] of cases) assert.deepEqual(sendButton(batch, sending), wanted);
});

test('a walk claims success only when every delivery was accepted', () => {
  assert.equal(walkOutcome(batchOf(['sent', 'sent']), null), TEXTS.accepted);
  assert.equal(walkOutcome(batchOf(['sent', 'sending']), null), TEXTS.unconfirmed);
  assert.equal(walkOutcome(batchOf(['sent', 'uncertain']), 'The provider did not answer.'), 'The provider did not answer.');
});

// The dialog on a fake page, with a server whose answers the test gives.
function dialogOnPage() {
  const page = fakePage('https://chat.quorvale.com/');
  install(page, new FakeStorage());
  const calls = [];
  const answers = [];
  const waits = [];
  const api = (path, options) => {
    const call = { path, options, answer: deferred() };
    calls.push(call);
    answers.push(call.answer);
    return call.answer.promise;
  };
  const wait = (ms) => {
    const gap = { ms, done: deferred() };
    waits.push(gap);
    return gap.done.promise;
  };
  const failureText = (failure) => failure?.message ?? String(failure);
  const dialog = setUpInvitations({ api, element, button, failureText, wait });
  const byId = (id) => page.document.getElementById(id);
  const lines = () => byId('invite-recipients').children.map((li) => li.textContent);
  return { page, calls, waits, dialog, byId, lines };
}

test('the walk sends one delivery at a time, waits between them, stops at a failure and retries the rest', async () => {
  const { calls, waits, dialog, byId, lines } = dialogOnPage();
  const batch = batchOf(['draft', 'draft', 'draft']);
  dialog.showInvitation(batch);
  assert.equal(byId('invite-send').textContent, 'Send invitations');
  byId('invite-send').click();
  await settle();
  assert.equal(byId('invite-status').textContent, TEXTS.sending);
  assert.equal(byId('invite-back').disabled, true);
  assert.equal(byId('invite-send').disabled, true);
  // The first request goes out at once.
  assert.deepEqual(calls.map((c) => c.path), ['/api/invitations/inv1/deliveries/d1']);
  assert.deepEqual(calls[0].options, { method: 'POST', body: {} });
  assert.equal(lines()[0], 'p1@example.com — Sending / awaiting confirmation');
  calls[0].answer.resolve({ data: { id: 'd1', email: 'p1@example.com', status: 'sent', sent: 'now' } });
  await settle();
  assert.equal(batch.deliveries[0].sent, 'now', 'every member of the answer is copied');
  assert.deepEqual(waits.map((w) => w.ms), [DELIVERY_GAP_MS]);
  assert.equal(calls.length, 1, 'the second waits for the gap');
  byId('invite-back').click();
  assert.equal(byId('invite-preview').hidden, false, 'New invitation does nothing during a walk');
  waits[0].done.resolve();
  await settle();
  assert.equal(calls.length, 2);
  calls[1].answer.reject(new Error('The email provider did not answer. Retry safely.'));
  await settle();
  assert.deepEqual(lines(), [
    'p1@example.com — Accepted by email provider',
    'p2@example.com — Unconfirmed — retry safely',
    'p3@example.com — Ready',
  ]);
  assert.equal(calls.length, 2, 'the walk stopped');
  assert.equal(byId('invite-status').textContent, 'The email provider did not answer. Retry safely.');
  assert.deepEqual([byId('invite-send').disabled, byId('invite-send').textContent], [false, 'Retry remaining invitations']);
  assert.equal(byId('invite-back').disabled, false);

  byId('invite-send').click();
  await settle();
  assert.equal(calls[2].path, '/api/invitations/inv1/deliveries/d2', 'the retry starts with the unconfirmed one, at once');
  assert.equal(waits.length, 1);
  calls[2].answer.resolve({ data: { status: 'sent' } });
  await settle();
  waits[1].done.resolve();
  await settle();
  assert.equal(calls[3].path, '/api/invitations/inv1/deliveries/d3');
  calls[3].answer.resolve({ data: { status: 'sent' } });
  await settle();
  assert.equal(byId('invite-status').textContent, TEXTS.accepted);
  assert.deepEqual([byId('invite-send').disabled, byId('invite-send').textContent], [true, 'Invitations sent']);
});

test('a walk whose answers leave a delivery unconfirmed does not claim success', async () => {
  const { calls, waits, dialog, byId } = dialogOnPage();
  dialog.showInvitation(batchOf(['sent', 'draft']));
  byId('invite-send').click();
  await settle();
  assert.equal(waits.length, 0, 'sent deliveries are skipped, so the first request needs no gap');
  calls[0].answer.resolve({ data: { status: 'sending' } });
  await settle();
  assert.equal(byId('invite-status').textContent, TEXTS.unconfirmed);
  assert.deepEqual([byId('invite-send').disabled, byId('invite-send').textContent], [false, 'Retry remaining invitations']);
});

test('a demo batch is preview only', async () => {
  const { calls, dialog, byId } = dialogOnPage();
  dialog.showInvitation(batchOf(['draft'], { demo: true }));
  assert.equal(byId('invite-status').textContent, TEXTS.demo);
  assert.equal(byId('invite-send').disabled, true);
  byId('invite-send').click();
  await settle();
  assert.equal(calls.length, 0);
});

test('a preview asked again with the same inputs carries the same key; a change or New invitation makes a new one', async () => {
  const { calls, byId } = dialogOnPage();
  byId('invite-emails').value = 'a@x.example; b@x.example';
  byId('invite-note').value = ' Hi ';
  const submit = () => byId('invite-form').dispatch('submit', { submitter: byId('invite-form').querySelector('button[type="submit"]') });
  submit();
  assert.deepEqual(calls[0].options.body.recipients, ['a@x.example', 'b@x.example']);
  assert.equal(calls[0].options.body.note, ' Hi ');
  calls[0].answer.reject(new Error('Check this address: b@x.example'));
  await settle();
  assert.equal(byId('invite-status').textContent, 'Check this address: b@x.example');
  assert.equal(byId('invite-form').hidden, false);
  submit();
  assert.equal(calls[1].options.body.client_id, calls[0].options.body.client_id);
  calls[1].answer.resolve({ data: batchOf(['draft', 'draft']) });
  await settle();
  assert.equal(byId('invite-form').hidden, true);
  byId('invite-back').click();
  assert.deepEqual([byId('invite-form').hidden, byId('invite-preview').hidden], [false, true]);
  submit();
  assert.notEqual(calls[2].options.body.client_id, calls[1].options.body.client_id);
  byId('invite-note').dispatch('input');
  submit();
  assert.notEqual(calls[3].options.body.client_id, calls[2].options.body.client_id);
  assert.match(calls[3].options.body.client_id, /^[0-9a-f-]{36}$/u);
});
