// SPDX-License-Identifier: MIT
// Brings what the page shows up to date with the server: the inbox list and
// the open conversation's messages; opening a conversation; the search.
import { api } from './api.mjs';
import { focusComposer, saveDraft, showDraft } from './draft.mjs';
import { inbox, renderConversations, saveOrder } from './inbox.mjs';
import { byId, dialogOpen, failureText, report, setShown, setStatus } from './page-elements.mjs';
import { MESSAGE_PAGE_SIZE, page, saveSession, state } from './state.mjs';
import { following, markRead, messagesPath, renderMessages } from './timeline.mjs';
import { commands, native } from './transport.mjs';

// The search text as a query value. Besides what a URI component encodes,
// "." is encoded too: the desktop's proxy refuses any path holding "..".
export function searchValue(text) {
  return encodeURIComponent(text).replace(/\./gu, '%2E');
}

// Tells the desktop which conversation is on screen, so that it raises no
// notification for it.
function reportViewing(id) {
  if (!native) return;
  try {
    Promise.resolve(commands.viewing(id)).catch(report);
  } catch (failure) {
    report(failure);
  }
}

function endSearch() {
  byId('search').value = '';
  setShown('search-note', false);
  setShown('clear-search', false);
}

// How many older pages a refresh asks for, beyond the newest page, to reach
// the loaded messages. When the newest 550 hold none of the loaded ones (a
// window left in the tray through a busy day), following back further would
// hold the refresh for a round trip per 50 messages and grow the timeline by
// rows the user may never scroll to; those 550 replace the loaded messages
// instead, and "Load older messages" leads back.
const GAP_PAGES = 10;

// The newest page of `id`, followed back with older pages until it joins the
// loaded messages, so that none between is left out. Answers the pages,
// oldest first; whether they replace the loaded messages (the gap was too
// long to follow) and whether they hold the conversation's first message;
// null when the user moved on meanwhile.
async function followBack(id, newest, generation) {
  let pages = newest;
  let last = newest.length;
  for (let asked = 0; ; asked += 1) {
    // A short page is the conversation's start; at or below the newest loaded
    // message the pages overlap what is loaded.
    const loaded = state.messages.at(-1);
    if (last < MESSAGE_PAGE_SIZE || loaded === undefined || loaded.id >= pages[0].id) {
      return { pages, replaced: false, start: asked > 0 && last < MESSAGE_PAGE_SIZE };
    }
    if (asked === GAP_PAGES) return { pages, replaced: true, start: false };
    const older = await api(`${messagesPath(id)}?before=${pages[0].id}`);
    if (state.generation !== generation) return null;
    const more = Array.isArray(older.data) ? older.data : [];
    pages = [...more, ...pages];
    last = more.length;
  }
}

function queueRerun() {
  if (page.refreshPending && !document.hidden && state.me) {
    queueMicrotask(() => refresh().catch(report));
  }
}

// Never fails: its failures go to the status line, so callers may await it.
export async function refresh(stick = false) {
  if (state.refreshing || !state.me || document.hidden) {
    page.refreshPending = true;
    return;
  }
  page.refreshPending = false;
  state.refreshing = true;
  const generation = state.generation;
  try {
    const list = await api('/api/conversations');
    if (state.generation !== generation) return;
    state.conversations = Array.isArray(list.data) ? list.data : [];
    saveOrder();
    if (!state.conversations.some((c) => c.id === state.selected)) {
      // The open conversation is gone (or none was open): open the first.
      state.selected = inbox()[0]?.id ?? null;
      state.messages = [];
      state.etag = '';
      state.query = '';
      state.noOlder = false;
      endSearch();
      showDraft();
      stick = true;
    }
    reportViewing(state.selected ?? '');
    saveSession();
    renderConversations();
    if (page.startupFocus && state.selected !== null && !dialogOpen()) {
      focusComposer();
      page.startupFocus = false;
    }
    if (state.selected === null) {
      setStatus('');
      return;
    }
    const id = state.selected;
    const query = state.query;
    const path = query === '' ? messagesPath(id) : `${messagesPath(id)}?q=${searchValue(query)}`;
    const headers = state.etag ? { 'If-None-Match': state.etag } : {};
    const answer = await api(path, { headers });
    if (state.generation !== generation) return;
    if (!answer.unchanged) {
      let pages = Array.isArray(answer.data) ? answer.data : [];
      let replaced = false;
      if (query === '') {
        const caught = await followBack(id, pages, generation);
        if (caught === null) return;
        ({ pages, replaced } = caught);
        if (replaced) state.noOlder = false;
        if (caught.start) state.noOlder = true;
      }
      const wasAtBottom = following();
      // Older pages loaded meanwhile stay: everything below the new pages. A
      // search answer stands alone.
      const first = pages[0]?.id;
      const kept = query === '' && !replaced && first !== undefined ? state.messages.filter((m) => m.id < first) : [];
      state.messages = [...kept, ...pages];
      state.etag = answer.etag ?? '';
      // What was on screen is gone after a replacement: the newest show, as
      // when the conversation opens.
      renderMessages(stick || wasAtBottom || replaced);
    }
    setStatus('');
    await markRead();
  } catch (failure) {
    setStatus(`Connection interrupted. ${failureText(failure)}`);
  } finally {
    state.refreshing = false;
    queueRerun();
  }
}

// Opens the conversation `id`, also to reload the open one from scratch.
export async function select(id) {
  saveDraft();
  state.selected = id;
  state.query = '';
  state.etag = '';
  state.messages = [];
  state.noOlder = false;
  saveSession();
  reportViewing(id);
  state.generation += 1;
  endSearch();
  showDraft();
  byId('rail').classList.remove('open');
  byId('menu').setAttribute('aria-expanded', 'false');
  renderConversations();
  renderMessages();
  focusComposer();
  await refresh(true);
}

async function search(event) {
  event.preventDefault();
  state.query = byId('search').value.trim();
  state.messages = [];
  state.etag = '';
  state.generation += 1;
  setShown('search-note', state.query !== '');
  setShown('clear-search', state.query !== '');
  await refresh(true);
}

export function wireSearch() {
  byId('search-form').addEventListener('submit', (event) => {
    search(event).catch(report);
  });
  byId('clear-search').addEventListener('click', () => {
    if (state.selected !== null) select(state.selected).catch(report);
  });
}
