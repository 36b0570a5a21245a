// SPDX-License-Identifier: MIT
// The transport in a browser tab: no bridge object, plain same-origin fetch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeDocument } from './support/shell.mjs';

const page = fakeDocument('https://chat.quorvale.com/');
globalThis.document = page;
const fetches = [];
globalThis.fetch = (path, options) => {
  fetches.push({ path, options });
  return path === '/fail' ? Promise.reject(new TypeError('Failed to fetch')) : Promise.resolve(new Response('{}'));
};

const { native, request } = await import('../../assets/transport.mjs');

test('without a bridge object the page is in a browser', () => {
  assert.equal(native, false);
  assert.equal(page.listeners.length, 0, 'no click is intercepted');
});

test('request is a fetch with the options unchanged', async () => {
  const options = { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: '{"nickname":"Ana"}' };
  const response = await request('/api/me', options);
  assert.equal(response.status, 200);
  assert.equal(fetches.length, 1);
  assert.equal(fetches[0].path, '/api/me');
  assert.equal(fetches[0].options, options);
  await request('/api/people');
  assert.deepEqual(fetches[1], { path: '/api/people', options: {} });
  await assert.rejects(request('/fail'), TypeError);
});
