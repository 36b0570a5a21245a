// SPDX-License-Identifier: MIT
// The inbox in the rail: rows in the user's own order with pinned ones first,
// pins, reordering by dragging a row's grip or by Alt+Up/Down on it, the
// chat header that follows the selection, and the narrow-screen drawer.
import { moveConversation, orderedConversations } from './inbox-order.mjs';
import { button, byId, element, iconButton, placeRows, refocus, setShown } from './page-elements.mjs';
import { page, saveSession, state } from './state.mjs';

const APP_TITLE = 'Quorvale Chat';
// A press becomes a drag once the pointer has moved this far vertically.
const DRAG_THRESHOLD = 4;
// Near the rail's top or bottom edge a drag scrolls the rail.
const EDGE_ZONE = 60;
const EDGE_STEP = 24;

// Opening a conversation belongs to refresh.mjs, which itself redraws the
// inbox through this module; the controller hands it in through wireInbox,
// so that the two modules do not import each other.
let selectConversation = async () => {};

export const title = (conversation) => conversation.peer?.nickname ?? '';

export function inbox() {
  return orderedConversations(state.conversations, state.order, state.pinned);
}

const initials = (text) => text.slice(0, 2).toUpperCase();

// The rows on screen by conversation id, each with what it shows: a redraw
// keeps every row that would look the same, so a live message costs the
// rows it changed rather than the whole inbox.
let drawn = new Map();

export function saveOrder() {
  state.order = inbox().map((c) => c.id);
  saveSession();
}

function preview(latest) {
  if (latest === null || latest === undefined) return 'Say hello';
  return latest.own ? `You: ${latest.body}` : latest.body;
}

function clearDropMarks() {
  for (const row of byId('conversations').querySelectorAll('.drop-before, .drop-after')) {
    row.classList.remove('drop-before', 'drop-after');
  }
}

function rowUnder(x, y) {
  return document.elementFromPoint(x, y)?.closest('[data-row]') ?? null;
}

function scrollRailNear(y) {
  const rail = byId('rail');
  const edges = rail.getBoundingClientRect();
  if (y - edges.top < EDGE_ZONE) rail.scrollTop -= EDGE_STEP;
  else if (edges.bottom - y < EDGE_ZONE) rail.scrollTop += EDGE_STEP;
}

export function beginInboxDrag(event, id, handle) {
  if (event.button !== 0) return;
  try {
    handle.setPointerCapture(event.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; its release still ends the drag.
  }
  page.inboxDrag = { id, startY: event.clientY, target: null, after: false };
  const drag = page.inboxDrag;

  function move(moved) {
    if (drag.target === null && Math.abs(moved.clientY - drag.startY) < DRAG_THRESHOLD) return;
    clearDropMarks();
    const row = rowUnder(moved.clientX, moved.clientY);
    drag.target = row ? row.dataset.row : null;
    if (!row || drag.target === id) return;
    const box = row.getBoundingClientRect();
    drag.after = moved.clientY > box.top + box.height / 2;
    row.classList.add(drag.after ? 'drop-after' : 'drop-before');
    scrollRailNear(moved.clientY);
  }

  function end(ended) {
    page.inboxDrag = null;
    clearDropMarks();
    handle.removeEventListener('pointermove', move);
    handle.removeEventListener('pointerup', end);
    handle.removeEventListener('pointercancel', end);
    if (handle.hasPointerCapture?.(ended.pointerId)) handle.releasePointerCapture(ended.pointerId);
    if (ended.type === 'pointerup' && drag.target !== null) {
      state.order = moveConversation(inbox().map((c) => c.id), state.pinned, id, drag.target, drag.after);
      saveOrder();
    }
    renderConversations();
  }

  handle.addEventListener('pointermove', move);
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
}

function keyboardMove(event, id) {
  if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
  event.preventDefault();
  const ids = inbox().map((c) => c.id);
  const at = ids.indexOf(id);
  const down = event.key === 'ArrowDown';
  const target = ids[down ? at + 1 : at - 1];
  if (at < 0 || target === undefined) return;
  state.order = moveConversation(ids, state.pinned, id, target, down);
  saveOrder();
  renderConversations();
}

function togglePin(id) {
  if (state.pinned.has(id)) state.pinned.delete(id);
  else state.pinned.add(id);
  saveOrder();
  renderConversations();
}

// Everything of a conversation that its row shows.
function lookOf(conversation) {
  const { id } = conversation;
  return JSON.stringify([title(conversation), preview(conversation.latest), Number(conversation.unread) || 0, id === state.selected, state.pinned.has(id)]);
}

// The row of `conversation`, kept from the last redraw when it looks the same.
function rowFor(conversation, now) {
  // The same id twice is drawn twice, as the server gave it.
  if (now.has(conversation.id)) return rowOf(conversation);
  const look = lookOf(conversation);
  const was = drawn.get(conversation.id);
  const entry = was?.look === look ? was : { look, row: rowOf(conversation) };
  now.set(conversation.id, entry);
  return entry.row;
}

function rowOf(conversation) {
  const { id } = conversation;
  const name = title(conversation);
  const pinned = state.pinned.has(id);
  const row = element('div', '', 'conversation');
  if (id === state.selected) row.classList.add('selected');
  if (pinned) row.classList.add('pinned');
  row.dataset.row = id;

  const grip = iconButton('grip', `Move ${name}`, 'Drag to reorder · Alt+↑/↓', null, 'dm-handle');
  grip.dataset.inboxControl = `move:${id}`;
  grip.addEventListener('pointerdown', (event) => beginInboxDrag(event, id, grip));
  grip.addEventListener('keydown', (event) => keyboardMove(event, id));

  const open = button('', () => selectConversation(id), 'conversation-open');
  open.dataset.inboxControl = `open:${id}`;
  open.dataset.conversation = id;
  const avatar = element('span', initials(name), 'avatar');
  avatar.setAttribute('aria-hidden', 'true');
  const copy = element('span', '', 'conversation-copy');
  copy.append(element('strong', name), element('span', preview(conversation.latest), 'conversation-preview'));
  open.append(avatar, copy);
  const unread = Number(conversation.unread) || 0;
  if (unread !== 0) {
    open.append(element('span', String(unread), 'badge'));
    open.setAttribute('aria-label', `${name}, ${unread} unread messages`);
  } else {
    open.setAttribute('aria-label', name);
  }
  if (id === state.selected) open.setAttribute('aria-current', 'page');

  const pin = iconButton(pinned ? 'pin-filled' : 'pin', `Pin ${name}`, pinned ? 'Unpin conversation' : 'Pin conversation',
    () => togglePin(id), 'dm-pin');
  pin.setAttribute('aria-pressed', pinned ? 'true' : 'false');
  pin.dataset.inboxControl = `pin:${id}`;

  row.append(grip, open, pin);
  return row;
}

function renderHeader() {
  const current = state.conversations.find((c) => c.id === state.selected);
  setShown('welcome', !current);
  for (const id of ['timeline', 'composer', 'search-form', 'peer-avatar', 'conversation-title', 'conversation-subtitle']) {
    setShown(id, Boolean(current));
  }
  if (!current) return;
  const name = title(current);
  const heading = byId('conversation-title');
  heading.textContent = name;
  heading.title = current.peer?.email ?? '';
  byId('conversation-subtitle').textContent = 'Just the two of you';
  byId('peer-avatar').textContent = initials(name);
}

export function renderConversations() {
  // A redraw would pull the row from under the pointer.
  if (page.inboxDrag) return;
  const list = byId('conversations');
  const focused = list.contains(document.activeElement) ? document.activeElement.dataset?.inboxControl : undefined;
  const now = new Map();
  const rows = inbox().map((conversation) => rowFor(conversation, now));
  drawn = now;
  if (state.conversations.length === 0) {
    rows.push(element('p', 'Your direct message conversations will show up here.', 'inbox-empty'));
  }
  placeRows(list, rows);
  refocus(list, 'inboxControl', focused);
  const unread = state.conversations.reduce((sum, c) => sum + (Number(c.unread) || 0), 0);
  document.title = unread === 0 ? APP_TITLE : `(${unread}) ${APP_TITLE}`;
  renderHeader();
}

export function wireInbox(select) {
  selectConversation = select;
  const menu = byId('menu');
  menu.addEventListener('click', () => {
    const open = byId('rail').classList.toggle('open');
    menu.setAttribute('aria-expanded', open ? 'true' : 'false');
  });
}
