// SPDX-License-Identifier: MIT
// Wires what the user does in the workspace beyond reading: sending, the
// actions on a message, the people picker, the nickname and the invitations.
// Each lives in a module of its own that is handed the controller's state and
// helpers here.
import { api } from './api.mjs';
import { setUpComposer } from './composer.mjs';
import { saveDraft, updateCount } from './draft.mjs';
import { setUpInvitations } from './invitations.mjs';
import { setUpMessageActions } from './message-actions.mjs';
import { button, byId, element, failureText, report, reporting } from './page-elements.mjs';
import { setUpPeople } from './people.mjs';
import { refresh, select } from './refresh.mjs';
import { saveSession, state } from './state.mjs';
import { messageActions } from './timeline.mjs';

export function wireUserActions() {
  const deps = { state, api, report, refresh, select, element, button, failureText, save: saveSession, saveDraft, updateCount };
  setUpComposer(deps);
  Object.assign(messageActions, setUpMessageActions(deps));
  const { openInvitations } = setUpInvitations(deps);
  setUpPeople({ ...deps, openInvitations });
  byId('invite-people').addEventListener('click', reporting(openInvitations));
}
