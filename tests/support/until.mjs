// SPDX-License-Identifier: MIT
// Waiting for a condition in the Node tests: polled, never a blind sleep,
// within a limit that stretches with the time scale of the tree they run in.
// Limits count on the monotonic clock: the wall clock of a machine can be
// set forward while a test waits, which would end a wait that has barely
// begun.

// How much longer than usual the limits are: the slow sanitizer trees set
// QUORVALE_TEST_TIME_SCALE (a number of at least 1) for their programs.
const TIME_SCALE = (() => {
  const text = process.env.QUORVALE_TEST_TIME_SCALE ?? '';
  if (text === '') return 1;
  const value = /^\d+(\.\d+)?$/.test(text) ? Number(text) : NaN;
  if (!(value >= 1 && value <= 100)) throw new Error(`QUORVALE_TEST_TIME_SCALE must be a number from 1 to 100, not "${text}"`);
  return value;
})();

/** Polls `check` until it gives a truthy value, for `timeout` ms stretched by the time scale; resolves with that value. */
export async function until(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const limit = timeout * TIME_SCALE;
  const deadline = performance.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`timed out after ${limit} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
