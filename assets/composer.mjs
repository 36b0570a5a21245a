// SPDX-License-Identifier: MIT
// Sending from the composer: Enter sends, and a retry of the same text
// carries the same client id, so the server can tell a retry from a new
// message.
import { byId } from './page-elements.mjs';
import { shouldSend } from './render.mjs';

// A retry of the text that last failed in a conversation carries that send's
// id again, also after a reload; any other text is a new message.
export function clientIdFor(retry, body, newId) {
  return retry && retry.body === body ? retry.client_id : newId();
}

/**
 * Wires the send of the composer to the page state.
 * deps: `state` (the controller's state record), `api`, `report`, `refresh`
 * (the controller's reload, taking `stick`), `save` (stores the saved
 * session), and the draft's own `saveDraft` and `updateCount`.
 */
export function setUpComposer({ state, api, report, refresh, save, saveDraft, updateCount }) {
  const form = byId('composer');
  const field = byId('draft');
  const sendButton = byId('send');

  async function send() {
    const s = state.selected;
    const d = field.value;
    const body = d.trim();
    if (!s || state.sending || body === '') return;
    state.sending = true;
    sendButton.disabled = true;
    try {
      const clientId = clientIdFor(state.retries.get(s), body, () => crypto.randomUUID());
      // Stored before anything is sent, so a reload in between still retries
      // with this id.
      state.retries.set(s, { body, client_id: clientId });
      saveDraft();
      try {
        await api(`/api/conversations/${s}/messages`, { method: 'POST', body: { body, client_id: clientId } });
      } catch (failure) {
        // Field, draft and retry record stay for the next attempt.
        report(failure);
        return;
      }
      state.retries.delete(s);
      // The user may have typed on or moved to another conversation meanwhile.
      if (state.drafts.get(s) === d) state.drafts.delete(s);
      if (state.selected === s && field.value === d) {
        field.value = '';
        updateCount();
      }
      save();
      state.etag = '';
      await refresh(true);
    } finally {
      state.sending = false;
      sendButton.disabled = false;
    }
  }

  field.addEventListener('keydown', (event) => {
    if (!shouldSend(event)) return;
    event.preventDefault();
    form.requestSubmit();
  });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    send().catch(report);
  });
}
