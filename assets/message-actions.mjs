// SPDX-License-Identifier: MIT
// What the buttons on a message do: the six reactions, and Edit and Delete on
// the user's own messages.
import { byId, saveFromDialog } from './page-elements.mjs';

export const DELETE_QUESTION = 'Delete this message? A deletion marker will remain.';

// A click on a reaction the user already chose takes it back.
export function reactionChange(message, emoji) {
  const reaction = (message.reactions ?? []).find((r) => r.emoji === emoji);
  return { emoji, active: !(reaction?.mine === true) };
}

/**
 * deps: `state`, `api`, `report`, `failureText`, `refresh` (keeps the search
 * and older pages), `select` (reloads a conversation from scratch), `confirm`
 * (the platform's confirmation question, by default `window.confirm`).
 * Answers `react(message, emoji)`, `edit(message)` and `remove(message)`;
 * each reports its own failures and never rejects.
 */
export function setUpMessageActions({ state, api, report, failureText, refresh, select, confirm = (text) => window.confirm(text) }) {
  const dialog = byId('edit-dialog');
  const form = byId('edit-form');
  const field = byId('edit-body');
  const saveButton = form.querySelector('button[type="submit"]');
  const status = byId('edit-status');

  async function reload() {
    try {
      await select(state.selected);
    } catch (failure) {
      report(failure);
    }
  }

  async function react(message, emoji) {
    try {
      await api(`/api/messages/${message.id}/reaction`, { method: 'PUT', body: reactionChange(message, emoji) });
    } catch (failure) {
      report(failure);
      return;
    }
    state.etag = '';
    await refresh();
  }

  function edit(message) {
    state.editing = message.id;
    field.value = message.body;
    status.textContent = '';
    if (!dialog.open) dialog.showModal();
    field.focus();
  }

  async function saveEdit() {
    const saved = await saveFromDialog({ dialog, field, status, saveButton, report, failureText },
      () => api(`/api/messages/${state.editing}`, { method: 'PATCH', body: { body: field.value } }));
    if (saved === null) return;
    dialog.close();
    await reload();
  }

  async function remove(message) {
    if (!confirm(DELETE_QUESTION)) return;
    try {
      await api(`/api/messages/${message.id}`, { method: 'DELETE', body: {} });
    } catch (failure) {
      report(failure);
      return;
    }
    state.etag = '';
    await reload();
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    saveEdit().catch(report);
  });

  return { react, edit, remove };
}
