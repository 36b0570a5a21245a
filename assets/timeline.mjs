// SPDX-License-Identifier: MIT
// The open conversation's message history: drawing it, keeping it at the
// newest message, older pages, and the read mark.
import { api } from './api.mjs';
import { byId, element, placeRows, refocus, report, reporting } from './page-elements.mjs';
import { atBottom, canMarkRead, segments } from './render.mjs';
import { MESSAGE_PAGE_SIZE, REACTIONS, state } from './state.mjs';

// What the buttons under a message do; the composer's module fills these in.
// Each gets the message (and, for a reaction, the emoji and the message's
// Reaction record of it, if any).
export const messageActions = {
  react: null,
  edit: null,
  remove: null,
};

// The rows on screen by message id: the message each was drawn from,
// whether it was the reader's own, and the row. A redraw keeps every row
// whose message shows the same, so a refresh costs the rows that changed,
// not the history.
let drawn = new Map();
// The paragraph shown in place of rows when there are none.
let emptyNote = null;

const TIME_FORMAT = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });

const timeline = () => byId('timeline');

export function bottom() {
  const view = timeline();
  return atBottom(view.scrollHeight, view.scrollTop, view.clientHeight);
}

// Whether the view stood at its end when the user last scrolled or the rows
// were last drawn. A resize reflows the rows under a scroll position that
// stays, so the view itself no longer tells: a reader at the newest message
// who did not scroll has not left it.
let atEnd = true;
// The scroll position where that was noted: a view scrolled since, whose
// scroll event is still to come, stands where the reader put it.
let notedTop = 0;

function noteView() {
  atEnd = bottom();
  notedTop = timeline().scrollTop;
}

// Whether the timeline should be taken as at its end: it is, or it was
// before its size or its rows' layout changed and that change has not been
// followed yet (an engine that draws nothing for a hidden window runs no
// resize observer until it shows it again), and nobody scrolled it since.
export const following = () => bottom() || (atEnd && timeline().scrollTop === notedTop);

export function scrollEnd() {
  const view = timeline();
  view.scrollTop = view.scrollHeight;
  byId('jump').hidden = true;
  atEnd = true;
  notedTop = view.scrollTop;
}

export const messagesPath = (id) => `/api/conversations/${id}/messages`;

// Marks the open conversation read up to its newest loaded message, once the
// user can see that message.
export async function markRead() {
  const latest = state.messages.at(-1)?.id ?? 0;
  if (state.selected === null) return;
  const hidden = document.hidden || !document.hasFocus();
  if (!canMarkRead({ hidden, searching: state.query !== '', bottom: bottom(), latest })) return;
  if ((state.read.get(state.selected) ?? 0) >= latest) return;
  const id = state.selected;
  await api(`/api/conversations/${id}/read`, { method: 'PUT', body: { id: latest } });
  state.read.set(id, latest);
}

function timeOf(created) {
  const node = element('time');
  const date = new Date(created);
  // A date the platform cannot read shows nothing rather than break the list.
  if (!Number.isNaN(date.getTime())) {
    node.textContent = TIME_FORMAT.format(date);
    node.dateTime = date.toISOString();
  }
  return node;
}

function bodyOf(message) {
  if (message.deleted) return element('p', 'Message deleted', 'message-body muted');
  const body = element('p', '', 'message-body');
  for (const piece of segments(message.body ?? '')) {
    if (piece.href === undefined) {
      body.append(piece.text);
      continue;
    }
    const link = element('a', piece.text);
    link.href = piece.href;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    body.append(link);
  }
  return body;
}

function messageButton(text, action, className) {
  const node = element('button', text, className);
  node.type = 'button';
  // As an attribute: the `dataset` object would be one more for every button.
  node.setAttribute('data-action', action);
  return node;
}

function reactionButton(message, emoji) {
  const reaction = (message.reactions ?? []).find((r) => r.emoji === emoji);
  const label = reaction ? `${emoji} ${reaction.count}` : emoji;
  const node = messageButton(label, `${message.id}-${emoji}`, reaction?.mine ? 'reaction active' : 'reaction');
  node.setAttribute('aria-label', reaction ? `${emoji} reaction, ${reaction.count}` : `${emoji} reaction`);
  node.setAttribute('aria-pressed', reaction?.mine ? 'true' : 'false');
  return node;
}

function actionsOf(message, own) {
  const actions = element('div', '', 'message-actions');
  for (const emoji of REACTIONS) actions.append(reactionButton(message, emoji));
  if (own) actions.append(messageButton('Edit', `${message.id}-edit`, 'small'), messageButton('Delete', `${message.id}-delete`, 'small'));
  return actions;
}

function rowOf(message, own) {
  const row = element('article', '', own ? 'message own' : 'message');
  const avatar = element('div', String(message.nickname ?? '').slice(0, 2).toUpperCase(), 'avatar');
  avatar.setAttribute('aria-hidden', 'true');
  const content = element('div', '', 'message-content');
  const meta = element('div', '', 'message-meta');
  const name = element('strong', message.nickname);
  name.title = message.author ?? '';
  meta.append(name, timeOf(message.created));
  if (message.edited && !message.deleted) meta.append(element('span', 'edited'));
  content.append(meta, bodyOf(message));
  if (!message.deleted) content.append(actionsOf(message, own));
  row.append(avatar, content);
  return row;
}

// Whether two versions of a message draw the same row: everything of it
// that the row shows.
function sameLook(a, b) {
  if (a.nickname !== b.nickname || a.author !== b.author || a.created !== b.created) return false;
  if (Boolean(a.edited) !== Boolean(b.edited) || Boolean(a.deleted) !== Boolean(b.deleted)) return false;
  if (a.deleted) return true;
  if (a.body !== b.body) return false;
  const mine = a.reactions ?? [];
  const theirs = b.reactions ?? [];
  return mine.length === theirs.length
    && mine.every((r, i) => r.emoji === theirs[i].emoji && r.count === theirs[i].count && Boolean(r.mine) === Boolean(theirs[i].mine));
}

// The row of `message`, kept from the last redraw when it shows the same
// (older pages stay the very same objects from one refresh to the next).
function rowFor(message, own) {
  const was = drawn.get(message.id);
  if (was !== undefined && was.own === own && (was.message === message || sameLook(was.message, message))) {
    return was.message === message ? was : { ...was, message };
  }
  return { message, own, row: rowOf(message, own) };
}

// The message a button of the timeline acts on: the latest one drawn.
function actOn(action) {
  const cut = action.indexOf('-');
  const message = drawn.get(Number(action.slice(0, cut)))?.message;
  const what = action.slice(cut + 1);
  if (message === undefined) return undefined;
  const run = (name, ...args) => messageActions[name]?.(message, ...args);
  if (what === 'edit') return run('edit');
  if (what === 'delete') return run('remove');
  return run('react', what, (message.reactions ?? []).find((r) => r.emoji === what));
}

export function renderMessages(stick = false) {
  const list = byId('messages');
  const focused = list.contains(document.activeElement) ? document.activeElement.getAttribute('data-action') ?? undefined : undefined;
  const me = state.me?.email;
  const now = new Map();
  const rows = [];
  for (const message of state.messages) {
    const own = message.author === me;
    // The same id twice is drawn twice, as the server gave it; only the
    // first is kept for the next redraw.
    if (now.has(message.id)) {
      rows.push(rowOf(message, own));
      continue;
    }
    const entry = rowFor(message, own);
    now.set(message.id, entry);
    rows.push(entry.row);
  }
  drawn = now;
  if (rows.length === 0) {
    const text = state.query ? 'No matching messages.' : 'Every good conversation starts somewhere. Say hello.';
    if (emptyNote?.textContent !== text) emptyNote = element('p', text, 'empty');
    rows.push(emptyNote);
  }
  placeRows(list, rows);
  byId('older').hidden = state.query !== '' || state.noOlder === true || state.messages.length < MESSAGE_PAGE_SIZE;
  // A kept row keeps its focus; a redrawn one gets it back on its twin.
  if (focused !== undefined && !list.contains(document.activeElement)) {
    const row = drawn.get(Number.parseInt(focused, 10))?.row;
    if (row !== undefined) refocus(row, 'action', focused);
  }
  if (stick) scrollEnd();
  else byId('jump').hidden = bottom();
  noteView();
}

// The generation of the older page on its way, if one is: a second click
// meanwhile would ask for the same page and add it twice.
let olderUnderWay = null;

// The page before the first loaded message; the messages in view stay put.
export async function loadOlder() {
  const generation = state.generation;
  const first = state.messages[0]?.id;
  if (state.selected === null || first === undefined || olderUnderWay === generation) return;
  olderUnderWay = generation;
  try {
    const answer = await api(`${messagesPath(state.selected)}?before=${first}`);
    if (state.generation !== generation || answer.unchanged) return;
    // The page joins only the list it was asked for: a refresh that replaced
    // the loaded messages meanwhile would be left with a gap.
    if (state.messages[0]?.id !== first) return;
    // Measured now, not at the click: a refresh may have added newer rows
    // meanwhile, and only the rows added above may move the view.
    const view = timeline();
    const height = view.scrollHeight;
    const top = view.scrollTop;
    state.messages = [...answer.data, ...state.messages];
    state.noOlder = answer.data.length < MESSAGE_PAGE_SIZE;
    renderMessages();
    // From where the view stood: an engine that anchors the scroll position
    // by itself has already moved it when rows come above the one in view.
    view.scrollTop = top + view.scrollHeight - height;
    noteView();
  } finally {
    if (olderUnderWay === generation) olderUnderWay = null;
  }
}

export function wireTimeline() {
  // One listener for every button of every row: rows are kept across
  // redraws, and a listener per button would be eight more objects a message.
  byId('messages').addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('button[data-action]') : null;
    if (target === null || !byId('messages').contains(target)) return;
    reporting(() => actOn(target.getAttribute('data-action')))(event);
  });
  byId('older').addEventListener('click', () => loadOlder().catch(report));
  byId('timeline').addEventListener('scroll', () => {
    noteView();
    byId('jump').hidden = atEnd;
    markRead().catch(report);
  });
  // The window's width reflows the rows, and so can a font that arrives
  // late: a view that was at its end is put back there.
  const resized = new ResizeObserver(() => {
    if (atEnd) scrollEnd();
  });
  resized.observe(byId('timeline'));
  resized.observe(byId('messages'));
  byId('jump').addEventListener('click', () => {
    scrollEnd();
    markRead().catch(report);
  });
}
