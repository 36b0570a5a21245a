// SPDX-License-Identifier: MIT
// The front-end scripts are loaded as they are, with no build step: their
// imports must be files beside them, and their bytes are hashed as stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';

const assets = new URL('../../assets/', import.meta.url);
const scripts = (await readdir(assets)).filter((name) => /\.m?js$/u.test(name)).sort();
const read = (name) => readFile(new URL(name, assets), 'utf8');
const importsOf = (text) => [...text.matchAll(/^\s*(?:import|export)\b[^'"]*?from\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gmu)].map((m) => m[1] ?? m[2]);

test('scripts import only their siblings, and the rule modules nothing', async () => {
  const pure = ['page-commands.mjs', 'session-state.mjs', 'render.mjs', 'inbox-order.mjs', 'desktop-login.mjs'];
  for (const name of scripts) {
    const text = await read(name);
    assert.doesNotMatch(text, /\r/u, `${name} has LF line ends`);
    assert.match(text.split('\n')[0], /SPDX-License-Identifier/u, `${name} starts with its licence line`);
    for (const specifier of importsOf(text)) {
      assert.match(specifier, /^\.\/[a-z-]+\.mjs$/u, `${name} imports ${specifier}`);
      assert.ok(scripts.includes(specifier.slice(2)), `${specifier} exists`);
    }
    if (pure.includes(name)) assert.deepEqual(importsOf(text), [], `${name} imports nothing`);
  }
  assert.deepEqual(importsOf(await read('events.mjs')), ['./transport.mjs']);
  // The transport takes the names of the program's commands and events from
  // their generated table, and nothing else.
  assert.deepEqual(importsOf(await read('transport.mjs')), ['./page-commands.mjs']);
});

// Within a cycle one module runs before the other's bindings are set, and
// which one depends on where the page's first import enters it.
test('no module imports itself through others', async () => {
  const imports = new Map();
  for (const name of scripts) imports.set(name, importsOf(await read(name)).map((specifier) => specifier.slice(2)));
  const finished = new Set();
  const visit = (name, path) => {
    const at = path.indexOf(name);
    if (at >= 0) assert.fail(`import cycle: ${[...path.slice(at), name].join(' -> ')}`);
    if (finished.has(name)) return;
    for (const next of imports.get(name) ?? []) visit(next, [...path, name]);
    finished.add(name);
  };
  for (const name of scripts) visit(name, []);
});

test('only the transport reaches the bridge object', async () => {
  for (const name of scripts) {
    if (name === 'transport.mjs') continue;
    assert.doesNotMatch(await read(name), /__SHELL__/u, `${name} calls the shell through transport.mjs`);
  }
});

test('the rule modules offer what the controller uses', async () => {
  const exportsOf = async (name) => Object.keys(await import(new URL(name, assets))).sort();
  assert.deepEqual(await exportsOf('render.mjs'), ['atBottom', 'canMarkRead', 'segments', 'shouldSend']);
  assert.deepEqual(await exportsOf('inbox-order.mjs'), ['moveConversation', 'orderedConversations']);
  assert.deepEqual(await exportsOf('session-state.mjs'), ['savedSession']);
  assert.deepEqual(await exportsOf('page-commands.mjs'), ['COMMANDS', 'EVENTS']);
});
