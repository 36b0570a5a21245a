// SPDX-License-Identifier: MIT
// The Node tests' shared wait: it ends when its condition holds or when its
// limit has passed on the monotonic clock, whatever the wall clock does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './until.mjs';

test('a wall clock set forward while a wait goes on does not end the wait', async (t) => {
  const realNow = Date.now;
  t.after(() => { Date.now = realNow; });
  let checks = 0;
  const value = await until(() => {
    checks += 1;
    // An hour forward on the first check: a wait on the wall clock would
    // give up at once.
    if (checks === 1) Date.now = () => realNow() + 3600 * 1000;
    return checks === 4 && 'held';
  }, { timeout: 5000, interval: 10, what: 'the fourth check' });
  assert.equal(value, 'held');
  assert.equal(checks, 4);
});

test('a condition that never holds ends the wait at its limit, with what it waited for', async () => {
  const started = performance.now();
  await assert.rejects(until(() => false, { timeout: 200, interval: 10, what: 'nothing' }),
    /timed out after \d+ ms waiting for nothing/u);
  assert.ok(performance.now() - started >= 200);
});
