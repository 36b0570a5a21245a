// SPDX-License-Identifier: MIT
// The page's confirmation question in the real program: deleting a message
// asks in the program's own dialog over its window, titled as the program,
// and the page gets what the person answered on the keyboard: Escape keeps
// the message, Enter deletes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { activeWindow, dialogOf, pressKey, WINDOW_TITLE } from './desktop.mjs';
import { startSignedIn, until } from './support.mjs';

const ALEX = 'alex@quorvale.example';

let server;
let run;

before(async () => {
  ({ server, run } = await startSignedIn(ALEX));
});

after(async () => {
  await run?.stop();
  await server?.stop();
});

// Clicks the message's Delete button and answers the question that comes
// up with `key`, once the dialog has the keyboard.
async function deleteAnswering(message, key) {
  const main = await run.window();
  await run.click(`[data-action="${message.id}-delete"]`);
  const dialog = await until(() => dialogOf(run.child.pid, main), { what: 'the question over the window' });
  assert.equal(dialog.title, WINDOW_TITLE);
  assert.equal(dialog.type, '_NET_WM_WINDOW_TYPE_DIALOG');
  await until(async () => (await activeWindow()) === dialog.window, { what: 'the dialog to have the keyboard' });
  await pressKey(key);
  await until(async () => (await dialogOf(run.child.pid, main)) === null, { what: 'the dialog to close' });
}

const rowText = (message) => run.value(`document.querySelector('[data-action="${message.id}-delete"]')?.closest("article")?.textContent ?? null`);

test('deleting a message asks in the program\'s own dialog, and only a yes deletes it', async () => {
  const message = await server.control.postMessage({ conversation: 'c1', author: ALEX, body: 'A message to take back' });
  await until(async () => (await rowText(message))?.includes('A message to take back'), { what: 'the new message on the page' });

  await deleteAnswering(message, 'Escape');
  // Declined: nothing went to the server, and the message stays.
  assert.deepEqual(await server.control.requests({ method: 'DELETE' }), []);
  assert.match(await rowText(message), /A message to take back/u);

  await deleteAnswering(message, 'Return');
  await server.control.waitForRequests({ method: 'DELETE', path: `/api/messages/${message.id}` });
  await until(() => run.holds(`[...document.querySelectorAll("#messages article")].some((a) => a.textContent.includes("Message deleted"))`),
    { what: 'the deletion marker' });
  assert.equal(await rowText(message), null, 'a deleted message offers no Delete');
});
