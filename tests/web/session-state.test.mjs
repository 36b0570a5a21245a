// SPDX-License-Identifier: MIT
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeStorage } from './support/storage.mjs';
import { savedSession } from '../../assets/session-state.mjs';

const EMAIL = 'ana@quorvale.com';
const KEY = `chat-session-v1:${EMAIL}`;
const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

let storage;
beforeEach(() => {
  storage = new FakeStorage();
  globalThis.localStorage = storage;
});

const store = (value) => storage.items.set(KEY, typeof value === 'string' ? value : JSON.stringify(value));

function assertEmpty(loaded) {
  assert.equal(loaded.selected, null);
  assert.deepEqual([...loaded.drafts], []);
  assert.deepEqual([...loaded.retries], []);
  assert.deepEqual(loaded.order, []);
  assert.deepEqual([...loaded.pinned], []);
  assert.ok(loaded.drafts instanceof Map && loaded.retries instanceof Map && loaded.pinned instanceof Set);
}

test('records that are not objects or not JSON load as the empty state', async (t) => {
  const cases = [
    { name: 'missing key', stored: undefined },
    { name: 'not JSON', stored: '{"selected": "a",' },
    { name: 'empty text', stored: '' },
    { name: 'JSON null', stored: 'null' },
    { name: 'a number', stored: '42' },
    { name: 'a text', stored: '"selected"' },
    { name: 'a boolean', stored: 'true' },
    { name: 'an array', stored: '[["selected","a"]]' },
    { name: 'members of the wrong type', stored: '{"selected":7,"drafts":{"a":"x"},"retries":"r","order":"ab","pinned":{"a":1}}' },
  ];
  for (const { name, stored } of cases) {
    await t.test(name, () => {
      if (stored !== undefined) store(stored);
      assertEmpty(savedSession(EMAIL).load());
      if (stored !== undefined) assert.equal(storage.items.get(KEY), stored, 'left in storage until the next save');
    });
  }
});

test('load takes only the members that pass their rules', async (t) => {
  const cases = [
    { name: 'empty selected', record: { selected: '' }, check: (s) => assert.equal(s.selected, null) },
    { name: 'number selected', record: { selected: 3 }, check: (s) => assert.equal(s.selected, null) },
    { name: 'text selected', record: { selected: 'c1' }, check: (s) => assert.equal(s.selected, 'c1') },
    {
      name: 'drafts: number text dropped, empty text taken, later pair wins at the first place',
      record: { drafts: [['a', 'one'], ['b', 5], ['c', ''], ['a', 'two'], ['', 'x'], 'junk', [7, 'y']] },
      check: (s) => assert.deepEqual([...s.drafts], [['a', 'two'], ['c', '']]),
    },
    {
      name: 'repeated and empty ids in the order',
      record: { order: ['b', 'a', '', 'b', 3, null, 'c', 'a'] },
      check: (s) => assert.deepEqual(s.order, ['b', 'a', 'c']),
    },
    {
      name: 'repeated pins collapse',
      record: { pinned: ['a', 'a', '', 'b', false] },
      check: (s) => assert.deepEqual([...s.pinned], ['a', 'b']),
    },
  ];
  for (const { name, record, check } of cases) {
    await t.test(name, () => {
      store(record);
      check(savedSession(EMAIL).load());
    });
  }
});

test('retries are taken only with a text body and a 36-character hex client id', async (t) => {
  const cases = [
    { name: 'lower-case id', retry: { body: 'hi', client_id: ID }, taken: true },
    { name: 'upper-case hex digits', retry: { body: 'hi', client_id: ID.toUpperCase() }, taken: true },
    { name: 'empty body', retry: { body: '', client_id: ID }, taken: true },
    { name: '36 hyphens', retry: { body: 'hi', client_id: '-'.repeat(36) }, taken: true },
    { name: 'extra members kept', retry: { body: 'hi', client_id: ID, sent: 3 }, taken: true },
    { name: '35 characters', retry: { body: 'hi', client_id: ID.slice(1) }, taken: false },
    { name: '37 characters', retry: { body: 'hi', client_id: `${ID}a` }, taken: false },
    { name: 'letter beyond f', retry: { body: 'hi', client_id: `g${ID.slice(1)}` }, taken: false },
    { name: 'missing client id', retry: { body: 'hi' }, taken: false },
    { name: 'client id in an array', retry: { body: 'hi', client_id: [ID] }, taken: false },
    { name: 'client id as a number', retry: { body: 'hi', client_id: 123456789012345678901234567890123456 }, taken: false },
    { name: 'number body', retry: { body: 5, client_id: ID }, taken: false },
    { name: 'not an object', retry: 'hi', taken: false },
    { name: 'null', retry: null, taken: false },
  ];
  for (const { name, retry, taken } of cases) {
    await t.test(name, () => {
      store({ retries: [['c1', retry]] });
      const loaded = savedSession(EMAIL).load();
      assert.deepEqual([...loaded.retries], taken ? [['c1', retry]] : []);
    });
  }
});

test('save writes the compact record and load gives it back', () => {
  const state = {
    selected: 'c2',
    drafts: new Map([['c2', 'half a thought'], ['c1', '']]),
    retries: new Map([['c2', { body: 'sent?', client_id: ID }]]),
    order: ['c2', 'c1', 'c3'],
    pinned: new Set(['c3']),
    messages: [{ id: 1 }],
    me: { email: EMAIL },
  };
  savedSession(EMAIL).save(state);
  assert.equal(
    storage.items.get(KEY),
    `{"selected":"c2","drafts":[["c2","half a thought"],["c1",""]],"retries":[["c2",{"body":"sent?","client_id":"${ID}"}]],"order":["c2","c1","c3"],"pinned":["c3"]}`,
  );
  const loaded = savedSession(EMAIL).load();
  assert.deepEqual(loaded, {
    selected: state.selected,
    drafts: state.drafts,
    retries: state.retries,
    order: state.order,
    pinned: state.pinned,
  });
});

test('save of a state without a selection writes null', () => {
  savedSession(EMAIL).save({ selected: null, drafts: new Map(), retries: new Map(), order: [], pinned: new Set() });
  assert.equal(storage.items.get(KEY), '{"selected":null,"drafts":[],"retries":[],"order":[],"pinned":[]}');
});

test('accounts keep separate records and clear removes only its own', () => {
  const state = (selected) => ({ selected, drafts: new Map(), retries: new Map(), order: [], pinned: new Set() });
  savedSession('ana@quorvale.com').save(state('a'));
  savedSession('Ana@quorvale.com').save(state('b'));
  savedSession('ana@quorvale.com').clear();
  assert.equal(savedSession('ana@quorvale.com').load().selected, null);
  assert.equal(savedSession('Ana@quorvale.com').load().selected, 'b');
});

test('storage failures never reach the caller', async (t) => {
  const state = { selected: 'a', drafts: new Map([['a', 'keep me']]), retries: new Map(), order: ['a'], pinned: new Set() };
  await t.test('reads refused: load answers the empty state', () => {
    store({ selected: 'a' });
    storage.failReads = true;
    assertEmpty(savedSession(EMAIL).load());
  });
  await t.test('writes refused: save leaves the record as it was', () => {
    store({ selected: 'old' });
    storage.failWrites = true;
    savedSession(EMAIL).save(state);
    assert.equal(storage.items.get(KEY), '{"selected":"old"}');
    assert.equal(state.drafts.get('a'), 'keep me');
  });
  await t.test('writes refused: clear does nothing', () => {
    store({ selected: 'old' });
    storage.failWrites = true;
    savedSession(EMAIL).clear();
    assert.ok(storage.items.has(KEY));
  });
  await t.test('no storage at all', () => {
    delete globalThis.localStorage;
    const session = savedSession(EMAIL);
    assertEmpty(session.load());
    session.save(state);
    session.clear();
  });
});
