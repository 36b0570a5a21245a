// SPDX-License-Identifier: MIT
// The open conversation's message history: drawing it, keeping it at the
// newest message, older pages, and the read mark.
import { api } from './api.mjs';
import { button, byId, element, refocus, report } from './page-elements.mjs';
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

const TIME_FORMAT = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });

const timeline = () => byId('timeline');

export function bottom() {
  const view = timeline();
  return atBottom(view.scrollHeight, view.scrollTop, view.clientHeight);
}

export function scrollEnd() {
  const view = timeline();
  view.scrollTop = view.scrollHeight;
  byId('jump').hidden = true;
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

function act(name, ...args) {
  const action = messageActions[name];
  return action ? action(...args) : undefined;
}

function reactionButton(message, emoji) {
  const reaction = (message.reactions ?? []).find((r) => r.emoji === emoji);
  const label = reaction ? `${emoji} ${reaction.count}` : emoji;
  const node = button(label, () => act('react', message, emoji, reaction), reaction?.mine ? 'reaction active' : 'reaction');
  node.setAttribute('aria-label', reaction ? `${emoji} reaction, ${reaction.count}` : `${emoji} reaction`);
  node.setAttribute('aria-pressed', reaction?.mine ? 'true' : 'false');
  node.dataset.action = `${message.id}-${emoji}`;
  return node;
}

function actionsOf(message, own) {
  const actions = element('div', '', 'message-actions');
  for (const emoji of REACTIONS) actions.append(reactionButton(message, emoji));
  if (own) {
    const edit = button('Edit', () => act('edit', message), 'small');
    edit.dataset.action = `${message.id}-edit`;
    const remove = button('Delete', () => act('remove', message), 'small');
    remove.dataset.action = `${message.id}-delete`;
    actions.append(edit, remove);
  }
  return actions;
}

function rowOf(message) {
  const own = message.author === state.me?.email;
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

export function renderMessages(stick = false) {
  const list = byId('messages');
  const focused = list.contains(document.activeElement) ? document.activeElement.dataset?.action : undefined;
  const rows = state.messages.map(rowOf);
  if (rows.length === 0) {
    rows.push(element('p', state.query ? 'No matching messages.' : 'Every good conversation starts somewhere. Say hello.', 'empty'));
  }
  list.replaceChildren(...rows);
  byId('older').hidden = state.query !== '' || state.noOlder === true || state.messages.length < MESSAGE_PAGE_SIZE;
  refocus(list, 'action', focused);
  if (stick) scrollEnd();
  else byId('jump').hidden = bottom();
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
    state.messages = [...answer.data, ...state.messages];
    state.noOlder = answer.data.length < MESSAGE_PAGE_SIZE;
    renderMessages();
    view.scrollTop += view.scrollHeight - height;
  } finally {
    if (olderUnderWay === generation) olderUnderWay = null;
  }
}

export function wireTimeline() {
  byId('older').addEventListener('click', () => loadOlder().catch(report));
  byId('timeline').addEventListener('scroll', () => {
    byId('jump').hidden = bottom();
    markRead().catch(report);
  });
  byId('jump').addEventListener('click', () => {
    scrollEnd();
    markRead().catch(report);
  });
}
