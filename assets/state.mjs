// SPDX-License-Identifier: MIT
// The page's one state record and the controller's module variables. Every
// module of the controller reads and writes them directly; the page runs on
// one thread, so the guards in here are flags, not locks.

// The six reactions in the order the timeline offers them.
export const REACTIONS = ['👍', '❤️', '😂', '🎉', '👀', '✅'];

// The largest message page the server answers; a shorter page is the last.
export const MESSAGE_PAGE_SIZE = 50;

export const state = {
  me: null,
  conversations: [],
  selected: null,
  messages: [],
  drafts: new Map(),
  retries: new Map(),
  order: [],
  pinned: new Set(),
  query: '',
  etag: '',
  // Advanced whenever the open conversation or its search changes; answers
  // asked for under an older value are dropped.
  generation: 0,
  refreshing: false,
  sending: false,
  // Highest message id marked read per conversation in this page's life.
  read: new Map(),
  editing: undefined,
  noOlder: false,
};

export const page = {
  // The saved-session store of the signed-in account.
  sessionState: null,
  tooltipId: 0,
  inboxDrag: null,
  // The composer has not had the focus yet since the page started.
  startupFocus: true,
  stopEvents: null,
  refreshPending: false,
  // Highest stream message id already considered for a new-message alert.
  lastAlert: 0,
};

// Signed out, the state in memory is no longer the account's: a 401 has
// emptied its drafts and retry records, and the stored ones must come back
// when the user signs in again.
export function saveSession() {
  if (state.me) page.sessionState?.save(state);
}
