// SPDX-License-Identifier: MIT
// The people picker, which starts a direct conversation, and the nickname
// dialog.
import { byId, saveFromDialog } from './page-elements.mjs';

// Everyone but the signed-in user whose nickname and address, joined by one
// blank, hold the filter in any case; an empty filter matches everyone.
export function matchingPeople(people, myEmail, filter) {
  const wanted = filter.toLowerCase();
  return people.filter((p) => p.email !== myEmail && `${p.nickname} ${p.email}`.toLowerCase().includes(wanted));
}

/**
 * deps: `state`, `api`, `report`, `failureText`, `refresh`, `select`, and the
 * controller's element helpers `element(tag, text, className)` and
 * `button(text, action, className)` (whose failures go to the status line).
 * `openInvitations` opens the invitation dialog from the picker.
 * Answers `openPeople`, `renderPeople` and `openProfile`; the buttons of the
 * page that open them are wired here.
 */
export function setUpPeople({ state, api, report, failureText, refresh, select, element, button, openInvitations }) {
  const picker = byId('people-dialog');
  const search = byId('people-search');
  const list = byId('people-list');
  const profileDialog = byId('profile-dialog');
  const nickname = byId('nickname');
  const saveButton = byId('profile-form').querySelector('button[type="submit"]');
  const status = byId('profile-status');
  let people = [];

  async function openPeople() {
    try {
      ({ data: people } = await api('/api/people'));
    } catch (failure) {
      report(failure);
      return;
    }
    search.value = '';
    renderPeople();
    if (!picker.open) picker.showModal();
    search.focus();
  }

  function personButton(person) {
    const row = button('', async () => {
      const { data } = await api('/api/dm', { method: 'POST', body: { email: person.email } });
      picker.close();
      await select(data.id);
    }, 'person');
    row.append(element('strong', person.nickname), element('span', person.email));
    return row;
  }

  function renderPeople() {
    const matches = matchingPeople(Array.isArray(people) ? people : [], state.me?.email, search.value);
    list.replaceChildren(...matches.map(personButton));
    if (matches.length === 0) list.append(element('p', 'No matching people.'));
  }

  function openProfile() {
    if (!state.me) return;
    nickname.value = state.me.nickname;
    byId('profile-email').textContent = state.me.email;
    status.textContent = '';
    if (!profileDialog.open) profileDialog.showModal();
    // The dialog would focus its first control, the close button, where
    // typing goes nowhere and Enter cancels.
    nickname.focus();
  }

  async function saveNickname() {
    // Sent as typed: the server decides what a valid nickname is.
    const saved = await saveFromDialog({ dialog: profileDialog, field: nickname, status, saveButton, report, failureText },
      async () => (await api('/api/me', { method: 'PATCH', body: { nickname: nickname.value } })).data);
    if (saved === null) return;
    const account = saved.answer;
    state.me = account;
    byId('profile').textContent = account.nickname;
    profileDialog.close();
    state.etag = '';
    await refresh();
  }

  const reported = (action) => () => Promise.resolve().then(action).catch(report);
  byId('new-message').addEventListener('click', reported(openPeople));
  byId('welcome-message').addEventListener('click', reported(openPeople));
  search.addEventListener('input', renderPeople);
  byId('people-invite').addEventListener('click', reported(openInvitations));
  byId('profile').addEventListener('click', openProfile);
  byId('profile-form').addEventListener('submit', (event) => {
    event.preventDefault();
    saveNickname().catch(report);
  });

  return { openPeople, renderPeople, openProfile };
}
