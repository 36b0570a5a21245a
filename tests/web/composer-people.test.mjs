// SPDX-License-Identifier: MIT
// The composer's sends and retries, the message actions, the people filter
// and the nickname dialog, on a fake page with a server the test answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeStorage } from './support/storage.mjs';
import { button, element, fakePage, install } from './support/page.mjs';
import { settle } from './support/shell.mjs';
import { deferred } from './support/live.mjs';
import { clientIdFor, setUpComposer } from '../../assets/composer.mjs';
import { DELETE_QUESTION, reactionChange, setUpMessageActions } from '../../assets/message-actions.mjs';
import { failureText } from '../../assets/page-elements.mjs';
import { matchingPeople, setUpPeople } from '../../assets/people.mjs';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

test('a retry of the same trimmed text keeps its client id; any other text gets a new one', () => {
  const retry = { body: 'hello', client_id: ID };
  const fresh = () => 'new';
  assert.equal(clientIdFor(retry, 'hello', fresh), ID);
  assert.equal(clientIdFor(retry, 'hello!', fresh), 'new');
  assert.equal(clientIdFor(retry, 'Hello', fresh), 'new');
  assert.equal(clientIdFor(undefined, 'hello', fresh), 'new');
  assert.equal(clientIdFor({ body: '', client_id: ID }, '', fresh), ID);
});

test('a reaction click adds the reaction unless the user already chose it', () => {
  const message = { reactions: [{ emoji: '👍', count: 2, mine: true }, { emoji: '🎉', count: 1, mine: false }] };
  assert.deepEqual(reactionChange(message, '👍'), { emoji: '👍', active: false });
  assert.deepEqual(reactionChange(message, '🎉'), { emoji: '🎉', active: true });
  assert.deepEqual(reactionChange(message, '👀'), { emoji: '👀', active: true });
  assert.deepEqual(reactionChange({}, '✅'), { emoji: '✅', active: true });
});

test('the people filter leaves out the user and matches nickname and address in any case', () => {
  const people = [
    { email: 'alex@q.example', nickname: 'Alex Morgan' },
    { email: 'jules@q.example', nickname: 'Jules Carter' },
    { email: 'lena@q.example', nickname: 'Lena Fischer' },
  ];
  const names = (filter) => matchingPeople(people, 'alex@q.example', filter).map((p) => p.nickname);
  assert.deepEqual(names(''), ['Jules Carter', 'Lena Fischer']);
  assert.deepEqual(names('ALEX'), []);
  assert.deepEqual(names('CARTER'), ['Jules Carter']);
  assert.deepEqual(names('lena@'), ['Lena Fischer']);
  assert.deepEqual(names('fischer lena'), ['Lena Fischer'], 'across the joining blank');
  assert.deepEqual(names('  jules'), [], 'the filter is not trimmed');
  assert.deepEqual(names('nobody'), []);
});

// A page with the controller's state, and a server whose answers the test gives.
function pageWithState() {
  const page = fakePage('https://chat.quorvale.com/');
  install(page, new FakeStorage());
  const calls = [];
  const api = (path, options) => {
    const call = { path, options, answer: deferred() };
    calls.push(call);
    return call.answer.promise;
  };
  const state = {
    me: { email: 'alex@q.example', nickname: 'Alex' },
    selected: 'c1',
    drafts: new Map(),
    retries: new Map(),
    sending: false,
    etag: 'tag',
  };
  const log = [];
  const deps = {
    state,
    api,
    report: (failure) => log.push(['report', failure?.message ?? String(failure)]),
    failureText,
    refresh: async (stick) => log.push(['refresh', stick ?? false]),
    select: async (id) => log.push(['select', id]),
    save: () => log.push(['save', JSON.stringify({ drafts: [...state.drafts], retries: [...state.retries] })]),
    // The draft's own functions, as the controller has them.
    saveDraft() {
      const text = page.document.getElementById('draft').value;
      if (text !== '') state.drafts.set(state.selected, text);
      else state.drafts.delete(state.selected);
      deps.save();
    },
    updateCount() {
      page.document.getElementById('character-count').textContent = `${page.document.getElementById('draft').value.length} / 4000`;
    },
    element,
    button,
    openInvitations: () => log.push(['invite']),
  };
  return { page, calls, state, log, deps, byId: (id) => page.document.getElementById(id) };
}

test('a failed send keeps field, draft and retry; the retry carries the same client id', async () => {
  const { calls, state, log, deps, byId } = pageWithState();
  setUpComposer(deps);
  byId('draft').value = '  hello  ';
  byId('composer').dispatch('submit');
  assert.equal(state.sending, true);
  assert.equal(byId('send').disabled, true);
  const first = calls[0];
  assert.equal(first.path, '/api/conversations/c1/messages');
  assert.equal(first.options.body.body, 'hello');
  // The retry record is stored before the request goes out.
  assert.deepEqual(state.retries.get('c1'), { body: 'hello', client_id: first.options.body.client_id });
  assert.match(log.at(-1)[1], new RegExp(first.options.body.client_id));
  byId('composer').dispatch('submit');
  assert.equal(calls.length, 1, 'a second submit during a send does nothing');
  first.answer.reject('Unable to connect securely. Please try again.');
  await settle();
  assert.deepEqual(log.at(-1), ['report', 'Unable to connect securely. Please try again.']);
  assert.equal(byId('draft').value, '  hello  ');
  assert.equal(state.drafts.get('c1'), '  hello  ');
  assert.equal(state.sending, false);
  assert.equal(byId('send').disabled, false);

  byId('draft').value = 'hello';
  byId('composer').dispatch('submit');
  assert.equal(calls[1].options.body.client_id, first.options.body.client_id);
  byId('draft').value = 'hello';
  calls[1].answer.resolve({ data: {} });
  await settle();
  assert.equal(state.retries.has('c1'), false);
  assert.equal(byId('draft').value, '');
  assert.equal(byId('character-count').textContent, '0 / 4000');
  assert.equal(state.etag, '');
  assert.deepEqual(log.at(-1), ['refresh', true]);
  assert.equal(state.drafts.has('c1'), false);
});

test('what the user typed or where they went during a send is left alone', async () => {
  const { calls, state, deps, byId } = pageWithState();
  setUpComposer(deps);
  byId('draft').value = 'first';
  byId('composer').dispatch('submit');
  byId('draft').value = 'first and more';
  deps.saveDraft();
  calls[0].answer.resolve({ data: {} });
  await settle();
  assert.equal(byId('draft').value, 'first and more');
  assert.equal(state.drafts.get('c1'), 'first and more');

  byId('draft').value = 'second';
  deps.saveDraft();
  byId('composer').dispatch('submit');
  state.selected = 'c2';
  byId('draft').value = 'other';
  calls[1].answer.resolve({ data: {} });
  await settle();
  assert.equal(byId('draft').value, 'other');
  assert.equal(state.drafts.has('c1'), false, 'the unchanged draft of the sent conversation is gone');
});

test('blank text and Enter while composing send nothing; Enter without Shift submits', () => {
  const { calls, deps, byId } = pageWithState();
  setUpComposer(deps);
  let submits = 0;
  byId('composer').requestSubmit = () => { submits += 1; };
  byId('draft').value = ' \n\t ';
  byId('composer').dispatch('submit');
  assert.equal(calls.length, 0);
  const key = (fields) => byId('draft').dispatch('keydown', { key: 'Enter', shiftKey: false, isComposing: false, ...fields });
  assert.equal(key({ shiftKey: true }).defaultPrevented, false);
  assert.equal(key({ isComposing: true }).defaultPrevented, false);
  assert.equal(submits, 0);
  assert.equal(key({ ctrlKey: true }).defaultPrevented, true);
  assert.equal(submits, 1);
});

test('a failed edit keeps the dialog open with its text and says why in it; a saved one reloads the conversation', async () => {
  const { calls, state, log, deps, byId } = pageWithState();
  const actions = setUpMessageActions({ ...deps, confirm: () => true });
  actions.edit({ id: 7, body: 'old' });
  assert.equal(state.editing, 7);
  assert.equal(byId('edit-dialog').open, true);
  byId('edit-body').value = 'carefully rewritten';
  byId('edit-form').dispatch('submit');
  assert.deepEqual(calls[0].options, { method: 'PATCH', body: { body: 'carefully rewritten' } });
  calls[0].answer.reject(new Error('Could not save. Your draft is still here; retry when connected.'));
  await settle();
  assert.equal(byId('edit-dialog').open, true);
  assert.equal(byId('edit-body').value, 'carefully rewritten');
  assert.equal(byId('edit-status').textContent, 'Could not save. Your draft is still here; retry when connected.');
  assert.deepEqual(log.filter(([what]) => what === 'report'), [], 'not behind the dialog');
  byId('edit-form').dispatch('submit');
  assert.equal(byId('edit-status').textContent, '', 'a new attempt starts without the old failure');
  calls[1].answer.resolve({ data: {} });
  await settle();
  assert.equal(byId('edit-dialog').open, false);
  assert.deepEqual(log.at(-1), ['select', 'c1']);
});

test('reactions refresh in place; deletion asks first and reloads', async () => {
  const { calls, state, log, deps } = pageWithState();
  const questions = [];
  let answer = false;
  const actions = setUpMessageActions({ ...deps, confirm: (text) => { questions.push(text); return answer; } });
  const reacted = actions.react({ id: 3, reactions: [{ emoji: '👍', count: 1, mine: true }] }, '👍');
  assert.deepEqual([calls[0].path, calls[0].options], ['/api/messages/3/reaction', { method: 'PUT', body: { emoji: '👍', active: false } }]);
  calls[0].answer.resolve({ data: {} });
  await reacted;
  assert.deepEqual(log.at(-1), ['refresh', false]);
  assert.equal(state.etag, '');
  await actions.remove({ id: 3 });
  assert.deepEqual(questions, [DELETE_QUESTION]);
  assert.equal(calls.length, 1, 'declining sends nothing');
  answer = true;
  const removed = actions.remove({ id: 3 });
  assert.deepEqual([calls[1].path, calls[1].options], ['/api/messages/3', { method: 'DELETE', body: {} }]);
  calls[1].answer.resolve({ data: {} });
  await removed;
  assert.deepEqual(log.at(-1), ['select', 'c1']);
});

test('a failed nickname change keeps the dialog open with the name and says why in it; a saved one shows at once and refreshes', async () => {
  const { calls, state, log, deps, byId } = pageWithState();
  setUpPeople(deps);
  byId('profile').click();
  assert.equal(byId('nickname').value, 'Alex');
  assert.equal(byId('profile-email').textContent, 'alex@q.example');
  assert.equal(byId('profile-dialog').open, true);
  byId('nickname').value = ' Lex ';
  byId('profile-form').dispatch('submit');
  assert.deepEqual(calls[0].options, { method: 'PATCH', body: { nickname: ' Lex ' } });
  calls[0].answer.reject(new Error('Nicknames have at most 40 characters.'));
  await settle();
  assert.equal(byId('profile-dialog').open, true);
  assert.equal(byId('nickname').value, ' Lex ');
  assert.equal(state.me.nickname, 'Alex');
  assert.equal(byId('profile-status').textContent, 'Nicknames have at most 40 characters.');
  assert.deepEqual(log.filter(([what]) => what === 'report'), [], 'not behind the dialog');
  byId('profile-form').dispatch('submit');
  calls[1].answer.resolve({ data: { email: 'alex@q.example', nickname: ' Lex ' } });
  await settle();
  assert.equal(byId('profile-dialog').open, false);
  assert.equal(byId('profile').textContent, ' Lex ');
  assert.equal(state.me.nickname, ' Lex ');
  assert.deepEqual(log.at(-1), ['refresh', false]);
});

test('the picker lists the matches and starts the conversation; a failed load leaves it closed', async () => {
  const { calls, log, deps, byId } = pageWithState();
  const people = setUpPeople(deps);
  const opening = people.openPeople();
  calls[0].answer.reject(new Error('Sign in again.'));
  await opening;
  assert.equal(byId('people-dialog').open, false);
  assert.deepEqual(log.at(-1), ['report', 'Sign in again.']);

  byId('people-search').value = 'old filter';
  const again = people.openPeople();
  calls[1].answer.resolve({ data: [{ email: 'alex@q.example', nickname: 'Alex' }, { email: 'lena@q.example', nickname: 'Lena' }] });
  await again;
  assert.equal(byId('people-search').value, '');
  assert.equal(byId('people-dialog').open, true);
  const rows = byId('people-list').children;
  assert.deepEqual(rows.map((row) => row.children.map((c) => c.textContent)), [['Lena', 'lena@q.example']]);
  const started = rows[0].click();
  await settle();
  assert.deepEqual([calls[2].path, calls[2].options], ['/api/dm', { method: 'POST', body: { email: 'lena@q.example' } }]);
  calls[2].answer.resolve({ data: { id: 'c9' } });
  await started;
  await settle();
  assert.equal(byId('people-dialog').open, false);
  assert.deepEqual(log.at(-1), ['select', 'c9']);

  byId('people-search').value = 'zzz';
  byId('people-search').dispatch('input');
  assert.deepEqual(byId('people-list').children.map((c) => c.textContent), ['No matching people.']);
});
