// SPDX-License-Identifier: MIT
// The composer's draft per conversation, its character counter and its focus.
import { byId, dialogOpen } from './page-elements.mjs';
import { saveSession, state } from './state.mjs';

const DRAFT_LIMIT = 4000;

// Stores the field's text, untrimmed, under the open conversation.
export function saveDraft() {
  if (!state.me || state.selected === null) return;
  const text = byId('draft').value;
  if (text !== '') state.drafts.set(state.selected, text);
  else state.drafts.delete(state.selected);
  saveSession();
}

// The field's length counts UTF-16 code units, as its limit in the markup does.
export function updateCount() {
  byId('character-count').textContent = `${byId('draft').value.length} / ${DRAFT_LIMIT}`;
}

// Puts the stored draft of the open conversation into the field.
export function showDraft() {
  byId('draft').value = state.drafts.get(state.selected) ?? '';
  updateCount();
}

export function focusComposer() {
  if (!state.me || state.selected === null || byId('composer').hidden || dialogOpen()) return;
  byId('draft').focus();
}

// Every keystroke keeps the counter and the stored draft equal to the field.
export function wireDraft() {
  byId('draft').addEventListener('input', () => {
    updateCount();
    saveDraft();
  });
}
