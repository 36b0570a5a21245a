// SPDX-License-Identifier: MIT
// Invitations by e-mail: a preview of the batch the server makes, then one
// delivery at a time with a gap, each recipient's status as it goes, and
// retries that are safe because every delivery has its own id.
import { byId } from './page-elements.mjs';

export const DELIVERY_TEXT = {
  draft: 'Ready',
  sending: 'Sending / awaiting confirmation',
  sent: 'Accepted by email provider',
  uncertain: 'Unconfirmed — retry safely',
};

// Keeps a fast connection from bursting requests at the e-mail provider.
export const DELIVERY_GAP_MS = 650;

export const TEXTS = {
  demo: 'Local demo: preview only. No emails will be sent.',
  sending: 'Sending individual invitations…',
  accepted: 'Invitations accepted by the email provider. Inbox delivery may take a moment.',
  unconfirmed: 'Not every invitation was accepted yet. Retry the remaining ones safely.',
  empty: 'No invitations yet.',
};

export function recipientsOf(text) {
  return text.split(/[\s,;]+/u).filter((piece) => piece !== '');
}

export const allSent = (batch) => batch.deliveries.every((d) => d.status === 'sent');

export function recipientLine(delivery) {
  return `${delivery.email} — ${DELIVERY_TEXT[delivery.status] ?? String(delivery.status)}`;
}

export function historyLabel(batch, formatDate = (date) => date.toLocaleDateString()) {
  const count = batch.deliveries.length;
  return `${formatDate(new Date(batch.created))} · ${count} recipient${count === 1 ? '' : 's'}`;
}

// What the send button offers for a batch.
export function sendButton(batch, sending) {
  const done = allSent(batch);
  const disabled = batch.demo === true || done || sending;
  if (done) return { disabled, text: 'Invitations sent' };
  if (batch.deliveries.some((d) => d.status !== 'draft')) return { disabled, text: 'Retry remaining invitations' };
  return { disabled, text: 'Send invitations' };
}

// Success is claimed only when the provider accepted every delivery: an
// answer can leave one short of that without failing.
export function walkOutcome(batch, failureText) {
  if (failureText !== null) return failureText;
  return allSent(batch) ? TEXTS.accepted : TEXTS.unconfirmed;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * deps: `api`, `element`, `button` (the controller's helpers), `failureText`
 * (the text to show for a failure) and `wait(ms)` for the gap between
 * deliveries. Answers `openInvitations` and `showInvitation`.
 */
export function setUpInvitations({ api, element, button, failureText, wait = pause }) {
  const dialog = byId('invite-dialog');
  const form = byId('invite-form');
  const preview = byId('invite-preview');
  const status = byId('invite-status');
  const send = byId('invite-send');
  const back = byId('invite-back');
  const historyList = byId('invite-history-list');
  let invitation = null;
  let inviteSending = false;
  // One key per form content: asking twice for the same preview gives the
  // same batch.
  let inviteKey = null;

  function showInvitation(data) {
    invitation = data;
    form.hidden = true;
    preview.hidden = false;
    byId('invite-from').textContent = `From: ${data.from} · Reply to: ${data.reply_to}`;
    byId('invite-subject').textContent = data.subject;
    byId('invite-body').textContent = data.text;
    byId('invite-recipients').replaceChildren(...data.deliveries.map((d) => element('li', recipientLine(d))));
    const offer = sendButton(data, inviteSending);
    send.disabled = offer.disabled;
    send.textContent = offer.text;
    if (data.demo === true) status.textContent = TEXTS.demo;
  }

  async function openInvitations() {
    const picker = byId('people-dialog');
    if (picker.open) picker.close();
    status.textContent = '';
    if (!dialog.open) dialog.showModal();
    if (invitation === null) {
      form.hidden = false;
      preview.hidden = true;
      // The dialog would focus its first control, the close button, where
      // the addresses typed at once would be lost.
      byId('invite-emails').focus();
    }
    try {
      const { data } = await api('/api/invitations');
      if (data.length === 0) {
        historyList.textContent = TEXTS.empty;
        return;
      }
      historyList.replaceChildren(...data.map((batch) => button(historyLabel(batch), () => {
        status.textContent = '';
        showInvitation(batch);
      }, 'history-invitation')));
    } catch (failure) {
      status.textContent = failureText(failure);
    }
  }

  async function askPreview(submitter) {
    status.textContent = '';
    inviteKey ??= crypto.randomUUID();
    submitter.disabled = true;
    try {
      const { data } = await api('/api/invitations', {
        method: 'POST',
        body: { recipients: recipientsOf(byId('invite-emails').value), note: byId('invite-note').value, client_id: inviteKey },
      });
      showInvitation(data);
    } catch (failure) {
      // The form and its key stay, so the next attempt asks for the same batch.
      status.textContent = failureText(failure);
    } finally {
      submitter.disabled = false;
    }
  }

  async function walk() {
    if (invitation === null || inviteSending || invitation.demo === true) return;
    inviteSending = true;
    back.disabled = true;
    const batch = invitation;
    let failure = null;
    try {
      showInvitation(batch);
      status.textContent = TEXTS.sending;
      let first = true;
      for (const delivery of batch.deliveries) {
        if (delivery.status === 'sent') continue;
        if (!first) await wait(DELIVERY_GAP_MS);
        first = false;
        delivery.status = 'sending';
        showInvitation(batch);
        try {
          const { data } = await api(`/api/invitations/${batch.id}/deliveries/${delivery.id}`, { method: 'POST', body: {} });
          Object.assign(delivery, data);
        } catch (error) {
          // Whether the e-mail went out is unknown; a retry is safe.
          delivery.status = 'uncertain';
          failure = error;
        }
        showInvitation(batch);
        if (failure !== null) break;
      }
      status.textContent = walkOutcome(batch, failure === null ? null : failureText(failure));
    } finally {
      inviteSending = false;
      back.disabled = false;
      showInvitation(batch);
    }
  }

  const forgetKey = () => {
    inviteKey = null;
  };
  byId('invite-emails').addEventListener('input', forgetKey);
  byId('invite-note').addEventListener('input', forgetKey);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    askPreview(event.submitter ?? form.querySelector('button[type="submit"]'));
  });
  back.addEventListener('click', () => {
    if (inviteSending) return;
    invitation = null;
    inviteKey = null;
    form.hidden = false;
    preview.hidden = true;
    status.textContent = '';
  });
  send.addEventListener('click', () => {
    walk().catch((failure) => {
      status.textContent = failureText(failure);
    });
  });

  return { openInvitations, showInvitation };
}
