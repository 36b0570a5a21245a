// SPDX-License-Identifier: MIT
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moveConversation, orderedConversations } from '../../assets/inbox-order.mjs';

const conversations = (...ids) => ids.map((id) => ({ id, peer: { nickname: id } }));
const idsOf = (list) => list.map((c) => c.id);

test('moveConversation applies the pin rule on P1, P2, U1, U2', async (t) => {
  const moves = [
    { name: 'U2 before P2', dragged: 'U2', target: 'P2', after: false, list: ['P1', 'U2', 'P2', 'U1'], pinned: ['P1', 'P2', 'U2'] },
    { name: 'U2 after P2: boundary slot', dragged: 'U2', target: 'P2', after: true, list: ['P1', 'P2', 'U2', 'U1'], pinned: ['P1', 'P2'] },
    { name: 'P1 before U1: boundary slot', dragged: 'P1', target: 'U1', after: false, list: ['P2', 'P1', 'U1', 'U2'], pinned: ['P1', 'P2'] },
    { name: 'P1 after U1', dragged: 'P1', target: 'U1', after: true, list: ['P2', 'U1', 'P1', 'U2'], pinned: ['P2'] },
    { name: 'P2 after U2, to the end', dragged: 'P2', target: 'U2', after: true, list: ['P1', 'U1', 'U2', 'P2'], pinned: ['P1'] },
    { name: 'U1 before P1, to the top', dragged: 'U1', target: 'P1', after: false, list: ['U1', 'P1', 'P2', 'U2'], pinned: ['P1', 'P2', 'U1'] },
    { name: 'Alt+ArrowDown on P2', dragged: 'P2', target: 'U1', after: true, list: ['P1', 'U1', 'P2', 'U2'], pinned: ['P1'] },
    { name: 'Alt+ArrowUp on U1', dragged: 'U1', target: 'P2', after: false, list: ['P1', 'U1', 'P2', 'U2'], pinned: ['P1', 'P2', 'U1'] },
  ];
  for (const { name, dragged, target, after, list, pinned } of moves) {
    await t.test(name, () => {
      const ids = ['P1', 'P2', 'U1', 'U2'];
      const pins = new Set(['P1', 'P2']);
      const got = moveConversation(ids, pins, dragged, target, after);
      assert.deepEqual(got, list);
      assert.deepEqual([...pins].sort(), [...pinned].sort());
      assert.notEqual(got, ids, 'a move returns a new list');
      assert.deepEqual(ids, ['P1', 'P2', 'U1', 'U2'], 'the given list is not changed');
    });
  }
});

test('moveConversation leaves everything alone for a move that is none', async (t) => {
  const cases = [
    { name: 'onto itself', dragged: 'U1', target: 'U1' },
    { name: 'unknown dragged id', dragged: 'X', target: 'U1' },
    { name: 'unknown target id', dragged: 'U1', target: 'X' },
  ];
  for (const { name, dragged, target } of cases) {
    await t.test(name, () => {
      const ids = ['P1', 'U1', 'U2'];
      const pins = new Set(['P1']);
      assert.equal(moveConversation(ids, pins, dragged, target, true), ids);
      assert.deepEqual([...pins], ['P1']);
    });
  }
});

test('moveConversation keeps the pin state at the edges of one-group lists', async (t) => {
  await t.test('top of a list without pinned items stays unpinned', () => {
    const pins = new Set();
    assert.deepEqual(moveConversation(['A', 'B', 'C'], pins, 'C', 'A', false), ['C', 'A', 'B']);
    assert.equal(pins.size, 0);
  });
  await t.test('end of a list of only pinned items stays pinned', () => {
    const pins = new Set(['A', 'B', 'C']);
    assert.deepEqual(moveConversation(['A', 'B', 'C'], pins, 'A', 'C', true), ['B', 'C', 'A']);
    assert.deepEqual([...pins].sort(), ['A', 'B', 'C']);
  });
});

test('orderedConversations draws pinned first, then by the saved order', async (t) => {
  const cases = [
    {
      name: 'empty saved order keeps server order within each group',
      server: ['a', 'b', 'c', 'd'],
      order: [],
      pinned: ['c', 'a'],
      want: ['a', 'c', 'b', 'd'],
    },
    {
      name: 'saved order rules within each group',
      server: ['a', 'b', 'c', 'd'],
      order: ['d', 'c', 'b', 'a'],
      pinned: ['b', 'a'],
      want: ['b', 'a', 'd', 'c'],
    },
    {
      name: 'conversations new to the saved order come last in their group, in server order',
      server: ['n1', 'a', 'n2', 'b', 'n3'],
      order: ['b', 'a'],
      pinned: ['n3'],
      want: ['n3', 'b', 'a', 'n1', 'n2'],
    },
    {
      name: 'the last place of a repeated id counts',
      server: ['a', 'b', 'c'],
      order: ['a', 'b', 'c', 'a'],
      pinned: [],
      want: ['b', 'c', 'a'],
    },
    {
      name: 'ids the server no longer lists have no effect',
      server: ['a', 'b'],
      order: ['gone', 'b', 'old', 'a'],
      pinned: ['gone'],
      want: ['b', 'a'],
    },
  ];
  for (const { name, server, order, pinned, want } of cases) {
    await t.test(name, () => {
      const list = conversations(...server);
      const copy = structuredClone(list);
      const got = orderedConversations(list, order, new Set(pinned));
      assert.deepEqual(idsOf(got), want);
      assert.deepEqual(list, copy, 'the given list is not changed');
      assert.equal(got[0], list.find((c) => c.id === want[0]), 'the same records, not copies');
    });
  }
});

test('a move followed by a redraw shows what was dropped', () => {
  // The controller keeps the moved list as the saved order and redraws.
  const list = conversations('P1', 'P2', 'U1', 'U2');
  const pins = new Set(['P1', 'P2']);
  const shown = idsOf(orderedConversations(list, [], pins));
  const order = moveConversation(shown, pins, 'U2', 'P2', false);
  assert.deepEqual(idsOf(orderedConversations(list, order, pins)), ['P1', 'U2', 'P2', 'U1']);
});
