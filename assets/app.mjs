// SPDX-License-Identifier: MIT
// The page controller: start-up, the sign-in screens, sign-out, the end of a
// session, live updates, the notifications switch, the refresh triggers and
// the global keyboard shortcuts. The inbox, the timeline and the refresh
// live in the modules beside it; all of them share `state`.
import { SESSION_ENDED, api, whenSessionEnds } from './api.mjs';
import { offerDesktopLogin, rememberDesktopLogin } from './desktop-login.mjs';
import { focusComposer, showDraft, wireDraft } from './draft.mjs';
import { enableNotifications, notify, subscribe } from './events.mjs';
import { inbox, wireInbox } from './inbox.mjs';
import { button, byId, dialogOpen, failureText, report, reporting, setShown } from './page-elements.mjs';
import { refresh, select, wireSearch } from './refresh.mjs';
import { savedSession } from './session-state.mjs';
import { page, state } from './state.mjs';
import { wireTimeline } from './timeline.mjs';
import { EVENTS, commands, desktopSignIn, listen, native, request } from './transport.mjs';
import { wireUserActions } from './user-actions.mjs';

const CANNOT_LOAD = 'Cannot load your account. Reload to retry.';
const BLOCKED = 'Notifications are blocked. Allow them in your system or browser settings.';
const ALERTS_KEY = 'chat-alerts';
const DEMO_PEOPLE = ['alex', 'jules', 'sam'];

function alertsOn() {
  try {
    return localStorage.getItem(ALERTS_KEY) === 'on';
  } catch {
    return false;
  }
}

function storeAlerts(value) {
  try {
    localStorage.setItem(ALERTS_KEY, value);
  } catch {
    // Without storage the switch holds for this page only.
  }
}

function stopLiveUpdates() {
  const stop = page.stopEvents;
  page.stopEvents = null;
  stop?.();
}

// A failed shell command counts as false where only the answer matters.
async function resumeSession() {
  try {
    return (await commands.resume()) === true;
  } catch {
    return false;
  }
}

function demoButton(person) {
  return button(`Continue as ${person}`, async () => {
    await api('/auth/demo', { method: 'POST', body: { person } });
    location.reload();
  }, 'primary');
}

export async function showLogin() {
  if (native) {
    setShown('desktop-signin', true);
    setShown('workspace', false);
    return;
  }
  const mode = await (await request('/auth/mode')).json();
  if (mode?.local !== true) {
    location.assign('/auth/login');
    return;
  }
  setShown('demo', true);
  setShown('workspace', false);
  byId('demo-people').replaceChildren(...DEMO_PEOPLE.map(demoButton));
}

function closeDialogs() {
  for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
}

// The sign-in screen says why it is back; in a browser outside the local
// demo the page has left for the server's sign-in by then.
function sayWhySignedOut() {
  byId(native ? 'desktop-signin-status' : 'demo-status').textContent = SESSION_ENDED;
}

// A 401 from any call: the page is signed out at once. The stored session
// record stays, so signing in again brings back drafts and pending sends.
// Open dialogs close first: left open, they would stand over the sign-in
// screen.
async function sessionEnded() {
  closeDialogs();
  state.drafts = new Map();
  state.retries = new Map();
  state.me = null;
  stopLiveUpdates();
  setShown('workspace', false);
  await showLogin();
  sayWhySignedOut();
}

async function signInFromDesktop() {
  const signIn = byId('desktop-signin-button');
  const status = byId('desktop-signin-status');
  signIn.disabled = true;
  status.textContent = 'Continue in your browser…';
  try {
    await desktopSignIn();
  } catch (failure) {
    status.textContent = failureText(failure);
  } finally {
    signIn.disabled = false;
  }
}

async function signOut() {
  await api('/api/logout', { method: 'POST', body: {} });
  page.sessionState?.clear();
  state.me = null;
  state.drafts = new Map();
  state.retries = new Map();
  location.reload();
}

function showAlertsSwitch() {
  byId('notifications').textContent = alertsOn() ? 'Notifications on' : 'Enable notifications';
}

async function toggleAlerts() {
  if (alertsOn()) {
    // Stored before the shell is told, so a reload meanwhile already sees it.
    storeAlerts('off');
    if (native) await commands.disable_alerts();
    byId('notifications').textContent = 'Enable notifications';
    return;
  }
  if (await enableNotifications()) {
    storeAlerts('on');
    byId('notifications').textContent = 'Notifications on';
  } else {
    report(BLOCKED);
  }
}

// A new message by someone else is worth an alert once, and only when the
// user is not looking at its conversation.
function onPacket(packet) {
  const events = Array.isArray(packet?.events) ? packet.events : [];
  for (const event of events) {
    if (event?.type !== 'message.created') continue;
    if (state.me && event.actor === state.me.email) continue;
    if (!(event.message_id > page.lastAlert)) continue;
    page.lastAlert = event.message_id;
    if (document.hidden || !document.hasFocus() || event.conversation !== state.selected) {
      notify(event.conversation, (id) => select(id).catch(report));
    }
  }
  if (packet?.reset === true || events.length > 0) {
    state.etag = '';
    refresh().catch(report);
  }
}

// The server ended the sign-in on the event stream. Signed out, the page
// stores nothing more (the stored session stays as it was), so it offers
// nothing to type into while the desktop tries to regain the session: text
// typed then would be lost with the reload or the sign-in screen.
async function onExpired() {
  closeDialogs();
  state.me = null;
  stopLiveUpdates();
  setShown('workspace', false);
  setShown('boot', true);
  if (native && (await resumeSession())) {
    location.reload();
    return;
  }
  try {
    await showLogin();
    sayWhySignedOut();
  } catch (failure) {
    // No sign-in screen to go to: the workspace shows why.
    setShown('workspace', true);
    throw failure;
  } finally {
    setShown('boot', false);
  }
}

function onConnection(up) {
  byId('connection-status').textContent = up ? 'Live' : 'Reconnecting…';
}

// The desktop's notification was clicked: show that conversation.
async function openConversation(event) {
  if (!state.me) return;
  await refresh();
  const id = event?.payload;
  if (typeof id === 'string' && id !== '') await select(id);
}

function listenForOpenConversation() {
  try {
    Promise.resolve(listen(EVENTS.openConversation, reporting(openConversation))).catch(report);
  } catch (failure) {
    report(failure);
  }
}

function switchConversation(forward) {
  const list = inbox();
  const at = list.findIndex((c) => c.id === state.selected);
  const next = at < 0 ? (forward ? list[0] : undefined) : list[forward ? at + 1 : at - 1];
  if (next) select(next.id).catch(report);
}

function onShortcut(event) {
  if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey || event.isComposing) return;
  if (!state.me || dialogOpen()) return;
  if (event.key === 'l' || event.key === 'L') {
    event.preventDefault();
    focusComposer();
  } else if (event.key === 'PageUp' || event.key === 'PageDown') {
    event.preventDefault();
    switchConversation(event.key === 'PageDown');
  }
}

function closeDialogOf(event) {
  const closer = event.target instanceof Element ? event.target.closest('[data-close]') : null;
  if (closer) byId(closer.dataset.close)?.close();
}

function wirePage() {
  document.addEventListener('click', closeDialogOf);
  document.addEventListener('keydown', onShortcut, true);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) refresh().catch(report);
  });
  globalThis.addEventListener('focus', () => refresh().catch(report));
  byId('desktop-signin-button').addEventListener('click', () => signInFromDesktop());
  byId('logout').addEventListener('click', reporting(signOut));
  byId('notifications').addEventListener('click', reporting(toggleAlerts));
  wireInbox(select);
  wireTimeline();
  wireSearch();
  wireDraft();
  wireUserActions();
  showAlertsSwitch();
  if (native) listenForOpenConversation();
}

async function loadWorkspace() {
  if (native) await resumeSession();
  const answer = await request('/api/me');
  if (answer.status === 401) {
    await showLogin();
    return;
  }
  if (!answer.ok) throw new Error(CANNOT_LOAD);
  state.me = await answer.json();
  setShown('workspace', true);
  byId('profile').textContent = state.me.nickname ?? '';
  page.sessionState = savedSession(state.me.email);
  Object.assign(state, page.sessionState.load());
  showDraft();
  if (native) {
    setShown('local-label', false);
  } else {
    const mode = await (await request('/auth/mode')).json();
    setShown('local-label', mode?.local === true);
    offerDesktopLogin(api, state.me.email);
  }
  const initialCursor = (await api('/api/events')).data.cursor;
  if (native && alertsOn()) await commands.enable_alerts();
  page.stopEvents = subscribe({
    // The cursor was fetched just now; the stream starts from it.
    api: (path, options) => (path === '/api/events' ? Promise.resolve({ data: { cursor: initialCursor } }) : api(path, options)),
    packet: onPacket,
    expired: () => onExpired().catch(report),
    connection: onConnection,
  });
  await refresh(true);
}

async function start() {
  // Before anything else, so the hand-off leaves the address at once.
  if (!native) rememberDesktopLogin();
  whenSessionEnds(sessionEnded);
  wirePage();
  try {
    await loadWorkspace();
  } catch (failure) {
    report(failure);
    setShown('workspace', true);
  } finally {
    setShown('boot', false);
  }
}

start();
