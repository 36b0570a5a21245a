// SPDX-License-Identifier: MIT
// The program's URL parser beside a reference WHATWG parser (Node's URL):
// a table of host cases with the answer the URL Standard gives, and inputs
// generated on a fixed seed of the kinds the request proxy and open_link see.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

const PROBE = process.env.QUORVALE_URL_PROBE;

/** Our parser's answer for each input: { href, origin } or null. */
function ours(inputs) {
  const run = spawnSync(PROBE, [], { input: inputs.map((i) => JSON.stringify(i)).join('\n') + '\n', maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, run.stderr.toString());
  const lines = run.stdout.toString().trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, inputs.length);
  return lines.map((l) => (l === null ? null : { href: l.href, origin: l.origin }));
}

function reference(input) {
  try {
    const url = new URL(input);
    return { href: url.href, origin: url.origin };
  } catch {
    return null;
  }
}

const label63 = 'a'.repeat(63);
const label64 = 'a'.repeat(64);

// href null: refused. `reference` notes where Node's parser departs from
// UTS 46 with the URL Standard's flags (it skips the bidi rule and accepts
// Punycode that decodes to plain ASCII); ours follows the standard there.
const HOSTS = [
  { input: 'https://good.example%00\u00e9.evil.example/x', href: null },
  { input: 'https://good.example\u0000\u00e9.evil.example/x', href: null },
  { input: 'https://good.example%00.evil.example/x', href: null },
  { input: 'http://xn--/', href: null },
  { input: 'http://xn--a.com/', href: null },
  { input: 'http://XN--A.com/', href: null },
  { input: 'http://a.xn--.com/', href: null },
  { input: 'http://xn--a-ecp.ru/', href: null },
  { input: 'http://\u{1F600}.com/', href: 'http://xn--e28h.com/' },
  { input: 'http://%F0%9F%98%80.com/', href: 'http://xn--e28h.com/' },
  { input: `http://${label64}.\u00fc/`, href: `http://${label64}.xn--tda/` },
  { input: `http://${label64}.com/`, href: `http://${label64}.com/` },
  { input: `http://${label63}.${label63}.${label63}.${label63}.\u00fc/`, href: `http://${label63}.${label63}.${label63}.${label63}.xn--tda/` },
  { input: 'http://XN--MNCHEN-3YA.de/', href: 'http://xn--mnchen-3ya.de/' },
  { input: 'http://xn--mnchen-3ya.de/', href: 'http://xn--mnchen-3ya.de/' },
  { input: 'http://a..b/', href: 'http://a..b/' },
  { input: 'http://-a-.com/', href: 'http://-a-.com/' },
  { input: 'http://ab--c.com/', href: 'http://ab--c.com/' },
  { input: 'http://fa\u00df.de/', href: 'http://xn--fa-hia.de/' },
  { input: 'http://\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com/', href: 'http://example.com/' },
  { input: 'http://\uff21\uff22\u3002\uff43\uff4f\uff4d/', href: 'http://ab.com/' },
  { input: 'http://a\u00adb.com/', href: 'http://ab.com/' },
  { input: 'http://\u0130.com/', href: 'http://xn--i-9bb.com/' },
  { input: 'http://\u00c0.com/', href: 'http://xn--0ca.com/' },
  { input: 'http://a\u0300.com/', href: 'http://xn--0ca.com/' },
  { input: 'http://\u0300a.com/', href: null },
  { input: 'http://\u200d.com/', href: null },
  { input: 'http://%E2%80%8D.com/', href: null },
  { input: 'http://a\u200cb.com/', href: null },
  { input: 'http://\u2488.com/', href: null },
  { input: 'http://%ff.com/', href: null },
  { input: 'http://x%25y.com/', href: null },
  { input: 'http://a.b%2Fc/', href: null },
  { input: 'https://good.example%2eevil/', href: 'https://good.example.evil/' },
  { input: 'http://\u05d0\u05d1.com/', href: 'http://xn--4dbc.com/' },
  { input: 'http://ab\u05d0.com/', href: null, reference: 'differs' },
  { input: 'http://\u0661.com/', href: null, reference: 'differs' },
  { input: 'http://xn--abc-.com/', href: null, reference: 'differs' },
];

test('hosts follow UTS 46 with the URL Standard\'s flags', () => {
  const got = ours(HOSTS.map((c) => c.input));
  HOSTS.forEach((c, i) => {
    const name = JSON.stringify(c.input);
    assert.equal(got[i]?.href ?? null, c.href, `ours for ${name}`);
    const theirs = reference(c.input)?.href ?? null;
    if (c.reference === 'differs') assert.notEqual(theirs, c.href, `the reference now agrees on ${name}: drop the note`);
    else assert.equal(theirs, c.href, `reference for ${name}`);
  });
});

// A small fast generator (mulberry32), so a failure can be replayed.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  const some = (count, make) => Array.from({ length: Math.floor(next() * (count + 1)) }, make).join('');
  return { next, pick, some };
}

// Pieces of what reaches the parser: the proxy joins the server origin and
// a page's path; open_link gets whatever link a message holds. Right-to-left
// scripts stay out: there the reference skips the bidi rule (see above).
const SCHEMES = ['https', 'http', 'HTTPS', 'hTTp', 'mailto', 'javascript', 'quorvale', 'file', 'ftp', 'ws', 'data', 'web+x', 'a1', '1a'];
const HOST_PIECES = ['example', 'EXAMPLE', 'com', 'xn--mnchen-3ya', 'xn--', 'xn--a', 'm\u00fcnchen', 'fa\u00df', '\u{1F600}', '\uff25',
  '\u3002', '127', '0x7f', '0', '1', '255', '256', '4294967295', '%2e', '%00', '%41', '%', '[::1]', '[1:2::3]', '[::ffff:1.2.3.4]',
  '[1::2::3]', '-', 'a-b', '\u00ad', '\u200d', '\u0130', 'localhost', 'LocalHost', '', ' ', '\t', '@', '#', '?', '\\', '^', '|', '<'];
const PATH_PIECES = ['/', 'api', 'auth', 'mode', '..', '.', '%2e', '%2E%2e', '%2f', '%5c', '\\', '?', '#', 'q=', '&', '%', '%zz',
  '%00', '\u00fc', '\u{1F600}', ' ', '"', "'", '<', '>', '{', '}', '`', '^', '|', '~', '\t', '\n', '\r', '\u0000', '\u007f',
  '\ufffd', ';', ',', '=', '+', '@', ':', 'conversations', '42', 'messages'];
const ORIGIN = 'https://127.0.0.1:47443';

function generate(seed, count) {
  const { next, pick, some } = generator(seed);
  const inputs = [];
  for (let i = 0; i < count; i += 1) {
    if (next() < 0.4) {
      // The request proxy: the server origin followed by a page's path.
      inputs.push(ORIGIN + (next() < 0.8 ? '/' : '') + some(10, () => pick(PATH_PIECES)));
      continue;
    }
    const scheme = pick(SCHEMES);
    const slashes = pick(['://', '://', ':', ':/', ':///', ':\\\\']);
    const user = next() < 0.15 ? some(3, () => pick(['u', 'p', ':', '%40', '@', '\u00fc'])) + '@' : '';
    const host = some(5, () => pick(HOST_PIECES) + (next() < 0.6 ? '.' : ''));
    const port = next() < 0.2 ? ':' + pick(['80', '443', '8080', '0', '65535', '65536', '', 'x', '0443']) : '';
    const rest = some(6, () => pick(PATH_PIECES));
    inputs.push(pick(['', '', ' ', '\t', '\u0000']) + scheme + slashes + user + host + port + rest + pick(['', '', ' ', '\u001f']));
  }
  return inputs;
}

// Where the reference departs from the standard, so a difference there is
// no fault of ours:
// - it accepts an "xn--" label whose Punycode decodes to plain ASCII (the
//   label ends in "-"), which UTS 46 refuses;
// - a path of only dot segments in a URL without a host comes out empty,
//   where the path state leaves one empty segment ("sc:/.." is "sc:/").
function knownDeparture(ourAnswer, theirs) {
  if (ourAnswer === null && theirs !== null) {
    const host = new URL(theirs.href).hostname;
    return host.split('.').some((label) => /^xn--[\x00-\x7f]*-$/i.test(label));
  }
  if (ourAnswer !== null && theirs !== null && ourAnswer.origin === 'null') {
    const { protocol, search, hash } = new URL(theirs.href);
    return ourAnswer.href === `${protocol}/${search}${hash}` && theirs.href === `${protocol}${search}${hash}`;
  }
  return false;
}

test('generated links and proxy paths parse as the reference parses them', () => {
  const inputs = generate(20260416, 20000);
  const got = ours(inputs);
  const differing = [];
  inputs.forEach((input, i) => {
    const theirs = reference(input);
    if (JSON.stringify(got[i]) !== JSON.stringify(theirs) && !knownDeparture(got[i], theirs)) {
      differing.push({ input, ours: got[i], reference: theirs });
    }
  });
  assert.deepEqual(differing.slice(0, 10), [], `${differing.length} of ${inputs.length} inputs differ`);
});
