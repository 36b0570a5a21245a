// SPDX-License-Identifier: MIT
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { atBottom, canMarkRead, segments, shouldSend } from '../../assets/render.mjs';

const link = (text, href = text) => ({ text, href });
const plain = (text) => ({ text });

const cuts = [
  { name: 'empty text', text: '', want: [] },
  { name: 'plain text only', text: 'hello there', want: [plain('hello there')] },
  {
    name: 'trailing comma and full stop stay in the link',
    text: 'see https://a.example/x, and http://b.example.',
    want: [plain('see '), link('https://a.example/x,'), plain(' and '), link('http://b.example.', 'http://b.example./')],
  },
  {
    name: 'angle brackets end the link and stay plain',
    text: '<https://a.example/path>',
    want: [plain('<'), link('https://a.example/path'), plain('>')],
  },
  {
    name: 'two links separated by one blank',
    text: 'https://a.example/ https://b.example/',
    want: [link('https://a.example/'), plain(' '), link('https://b.example/')],
  },
  {
    name: 'a word glued in front of a link',
    text: 'wordhttps://a.example/',
    want: [plain('word'), link('https://a.example/')],
  },
  { name: 'scheme with nothing after it', text: 'go to http:// now', want: [plain('go to http:// now')] },
  { name: 'nothing but a scheme', text: 'http://', want: [plain('http://')] },
  { name: 'user name before the host', text: 'https://user@a.example/', want: [plain('https://user@a.example/')] },
  { name: 'password before the host', text: 'https://:secret@a.example/', want: [plain('https://:secret@a.example/')] },
  { name: 'unclosed IPv6 bracket', text: 'http://[::1/x', want: [plain('http://[::1/x')] },
  {
    name: 'upper-case host keeps its written form, href is normalised',
    text: 'https://EXAMPLE.com',
    want: [link('https://EXAMPLE.com', 'https://example.com/')],
  },
  {
    name: 'international host in its ASCII form',
    text: 'https://bücher.example/a',
    want: [link('https://bücher.example/a', 'https://xn--bcher-kva.example/a')],
  },
  {
    name: 'upper-case scheme after other text stays plain',
    text: 'see HTTPS://a.example/',
    want: [plain('see HTTPS://a.example/')],
  },
  {
    name: 'nothing but an upper-case-scheme address is one link',
    text: 'HTTPS://a.example/x',
    want: [link('HTTPS://a.example/x', 'https://a.example/x')],
  },
  {
    name: 'mixed-case scheme does not swallow the words after it',
    text: 'Https://a.example/x and more words',
    want: [link('Https://a.example/x', 'https://a.example/x'), plain(' and more words')],
  },
  {
    name: 'mixed-case scheme stops before an angle bracket',
    text: 'hTTp://a.example/<b> c',
    want: [link('hTTp://a.example/', 'http://a.example/'), plain('<b> c')],
  },
  {
    name: 'mixed-case scheme stops at a line break before a lower-case link',
    text: 'HTTP://a.example/\nhttps://b.example/',
    want: [link('HTTP://a.example/', 'http://a.example/'), plain('\n'), link('https://b.example/')],
  },
  {
    name: 'an upper-case-scheme address holding a lower-case address is one link',
    text: 'HTTPS://a.example/login?next=https://a.example/home',
    want: [link('HTTPS://a.example/login?next=https://a.example/home', 'https://a.example/login?next=https://a.example/home')],
  },
  {
    name: 'the same address followed by words',
    text: 'Https://a.example/?u=http://b.example/x then more',
    want: [link('Https://a.example/?u=http://b.example/x', 'https://a.example/?u=http://b.example/x'), plain(' then more')],
  },
  {
    name: 'mixed-case address that does not parse stays whole and plain',
    text: 'HTTPS://[::1 and text',
    want: [plain('HTTPS://[::1 and text')],
  },
  {
    name: 'no-break space ends a link',
    text: 'https://a.example/\u00a0next',
    want: [link('https://a.example/'), plain('\u00a0next')],
  },
  {
    name: 'line separator ends a link',
    text: 'https://a.example/\u2028next',
    want: [link('https://a.example/'), plain('\u2028next')],
  },
  { name: 'other schemes are text', text: 'ftp://a.example/ javascript:alert(1)', want: [plain('ftp://a.example/ javascript:alert(1)')] },
];

test('segments cut message texts into links and plain text', async (t) => {
  for (const { name, text, want } of cuts) {
    await t.test(name, () => {
      const got = segments(text);
      assert.deepEqual(got, want);
      assert.equal(got.map((piece) => piece.text).join(''), text, 'joining the pieces gives the text back');
    });
  }
});

test('segments never let a link span white space', () => {
  const words = ['see', 'HTTPS://a.example/x', 'Http://b.example', 'https://c.example/', 'tail', 'hTtPs://d.example/y'];
  for (const gap of [' ', '\t', '\n', '\u00a0', '\u2029', '  ']) {
    const text = words.join(gap);
    const got = segments(text);
    assert.equal(got.map((piece) => piece.text).join(''), text);
    for (const piece of got.filter((p) => p.href !== undefined)) {
      assert.doesNotMatch(piece.text, /\s/u, `link ${JSON.stringify(piece.text)}`);
      assert.match(piece.href, /^https?:\/\//u);
    }
  }
});

test('segments give back any text when joined', () => {
  const alphabet = ['h', 't', 'p', 's', ':', '/', 'H', 'T', 'a', '.', ' ', '<', '>', '@', '\n', 'é', '[', '\u00a0'];
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed;
  };
  for (let round = 0; round < 500; round += 1) {
    const length = next() % 40;
    let text = next() % 2 ? 'https://' : '';
    for (let i = 0; i < length; i += 1) text += alphabet[next() % alphabet.length];
    const got = segments(text);
    assert.equal(got.map((piece) => piece.text).join(''), text);
    assert.ok(got.every((piece) => piece.text !== ''), 'no empty piece');
    assert.ok(got.every((piece) => piece.href === undefined || !/\s/u.test(piece.text)));
  }
});

test('atBottom counts fewer than 60 pixels below the view as the bottom', async (t) => {
  const cases = [
    { name: 'distance exactly 60', height: 1000, top: 400, visible: 540, want: false },
    { name: 'distance 59', height: 1000, top: 401, visible: 540, want: true },
    { name: 'scrolled to the very end', height: 1000, top: 460, visible: 540, want: true },
    { name: 'far from the end', height: 5000, top: 0, visible: 540, want: false },
    { name: 'content shorter than the view', height: 300, top: 0, visible: 540, want: true },
    { name: 'fractional distance just under 60', height: 1000, top: 400.5, visible: 540, want: true },
  ];
  for (const { name, height, top, visible, want } of cases) {
    await t.test(name, () => assert.equal(atBottom(height, top, visible), want));
  }
});

test('canMarkRead only on a visible, unsearched page at the bottom with a message', async (t) => {
  const ready = { hidden: false, searching: false, bottom: true, latest: 12 };
  const cases = [
    { name: 'all conditions hold', change: {}, want: true },
    { name: 'page hidden', change: { hidden: true }, want: false },
    { name: 'search active', change: { searching: true }, want: false },
    { name: 'not at the bottom', change: { bottom: false }, want: false },
    { name: 'no message loaded', change: { latest: 0 }, want: false },
  ];
  for (const { name, change, want } of cases) {
    await t.test(name, () => assert.equal(canMarkRead({ ...ready, ...change }), want));
  }
});

test('shouldSend sends on a plain Enter only', async (t) => {
  const cases = [
    { name: 'Enter', event: { key: 'Enter', shiftKey: false, isComposing: false }, want: true },
    { name: 'Ctrl+Enter', event: { key: 'Enter', shiftKey: false, isComposing: false, ctrlKey: true }, want: true },
    { name: 'Alt+Meta+Enter', event: { key: 'Enter', shiftKey: false, isComposing: false, altKey: true, metaKey: true }, want: true },
    { name: 'Shift+Enter', event: { key: 'Enter', shiftKey: true, isComposing: false }, want: false },
    { name: 'Enter confirming a composition', event: { key: 'Enter', shiftKey: false, isComposing: true }, want: false },
    { name: 'another key', event: { key: 'a', shiftKey: false, isComposing: false }, want: false },
    { name: 'numpad name is not Enter', event: { key: 'NumpadEnter', shiftKey: false, isComposing: false }, want: false },
  ];
  for (const { name, event, want } of cases) {
    await t.test(name, () => assert.equal(shouldSend(event), want));
  }
});
