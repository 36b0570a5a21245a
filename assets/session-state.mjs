// SPDX-License-Identifier: MIT
// The user's interface state per account in local storage, so that a reload
// or a restart brings back selection, drafts, pending sends, order and pins.

const KEY_PREFIX = 'chat-session-v1:';
// A retry keeps its client id so the server can recognise a repeated send.
const CLIENT_ID = /^[0-9a-f-]{36}$/iu;

const isId = (value) => typeof value === 'string' && value !== '';
const isObject = (value) => typeof value === 'object' && value !== null;

function emptyState() {
  return { selected: null, drafts: new Map(), retries: new Map(), order: [], pinned: new Set() };
}

function pairs(member, accept) {
  const map = new Map();
  if (!Array.isArray(member)) return map;
  for (const pair of member) {
    if (Array.isArray(pair) && isId(pair[0]) && accept(pair[1])) map.set(pair[0], pair[1]);
  }
  return map;
}

function ids(member) {
  return Array.isArray(member) ? [...new Set(member.filter(isId))] : [];
}

// Stored text may be anything another version, another tab or a person left
// there: every member is checked before it is believed.
function fromText(text) {
  const state = emptyState();
  if (text === null) return state;
  const record = JSON.parse(text);
  if (!isObject(record)) return state;
  if (isId(record.selected)) state.selected = record.selected;
  state.drafts = pairs(record.drafts, (draft) => typeof draft === 'string');
  state.retries = pairs(
    record.retries,
    // Only a text can be sent again as the client id; an array would read as
    // one through String() and pass the pattern.
    (retry) => isObject(retry) && typeof retry.body === 'string' && typeof retry.client_id === 'string' && CLIENT_ID.test(retry.client_id),
  );
  state.order = ids(record.order);
  state.pinned = new Set(ids(record.pinned));
  return state;
}

// Storage that is disabled, refused or full never stops the page: the state
// in memory stays usable and the failure is not shown.
export function savedSession(email) {
  const key = KEY_PREFIX + email;
  return {
    load() {
      try {
        return fromText(localStorage.getItem(key));
      } catch {
        return emptyState();
      }
    },
    save(state) {
      try {
        const record = {
          selected: state.selected ?? null,
          drafts: [...state.drafts],
          retries: [...state.retries],
          order: state.order,
          pinned: [...state.pinned],
        };
        localStorage.setItem(key, JSON.stringify(record));
      } catch {
        // The stored record stays as it was.
      }
    },
    clear() {
      try {
        localStorage.removeItem(key);
      } catch {
        // Nothing to clear when storage cannot be reached.
      }
    },
  };
}
