// SPDX-License-Identifier: MIT
// Lays the application page out in one of its states by hand, with rows of
// the shapes the controller builds (class names and nesting as it makes
// them), so the style sheet can be looked at and measured on its own. For
// tests only: the function runs inside the page (Chromium or the program's
// web view), so it uses nothing from outside its own body.
//
// stage(name): name is one of STATES.
export const STATES = ['sign-in', 'session-ended', 'demo', 'welcome', 'conversation', 'people-dialog', 'edit-dialog',
  'edit-failed', 'profile-dialog', 'invite-dialog', 'invite-preview', 'desktop-login-dialog'];

export function stage(name) {
  const byId = (id) => document.getElementById(id);
  const make = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  let tips = 0;
  const iconButton = (icon, label, help, className) => {
    const button = make('button', `icon-button ${className}`);
    button.type = 'button';
    button.setAttribute('aria-label', label);
    const glyph = make('span', `ui-icon icon-${icon}`);
    glyph.setAttribute('aria-hidden', 'true');
    const tip = make('span', 'control-tooltip', help);
    tip.setAttribute('role', 'tooltip');
    tip.id = `stage-tip-${++tips}`;
    button.setAttribute('aria-describedby', tip.id);
    button.append(glyph, tip);
    return button;
  };
  const people = [
    { id: 'c1', name: 'Sam Rivera', preview: 'You: See you at the review tomorrow', unread: 0, pinned: true },
    { id: 'c2', name: 'Jules Okafor', preview: 'Could you send the draft before lunch? I would like to go through it once more', unread: 3, pinned: false },
    { id: 'c3', name: 'Alex Chen', preview: 'Say hello', unread: 0, pinned: false },
  ];
  const selected = 'c1';

  const fillInbox = () => {
    const rows = people.map((person) => {
      const row = make('div', `conversation${person.id === selected ? ' selected' : ''}${person.pinned ? ' pinned' : ''}`);
      row.dataset.row = person.id;
      const grip = iconButton('grip', `Move ${person.name}`, 'Drag to reorder · Alt+↑/↓', 'dm-handle');
      const open = make('button', 'conversation-open');
      open.type = 'button';
      const avatar = make('span', 'avatar', person.name.slice(0, 2).toUpperCase());
      avatar.setAttribute('aria-hidden', 'true');
      const copy = make('span', 'conversation-copy');
      copy.append(make('strong', '', person.name), make('span', 'conversation-preview', person.preview));
      open.append(avatar, copy);
      if (person.unread) open.append(make('span', 'badge', String(person.unread)));
      if (person.id === selected) open.setAttribute('aria-current', 'page');
      const pin = iconButton(person.pinned ? 'pin-filled' : 'pin', `Pin ${person.name}`,
        person.pinned ? 'Unpin conversation' : 'Pin conversation', 'dm-pin');
      pin.setAttribute('aria-pressed', String(person.pinned));
      row.append(grip, open, pin);
      return row;
    });
    byId('conversations').replaceChildren(...rows);
    byId('profile').textContent = 'Alex Chen';
    byId('notifications').textContent = 'Disable notifications';
    byId('connection-status').textContent = 'Live';
  };

  const message = ({ own, nick, body, edited, deleted, reactions = [] }) => {
    const article = make('article', own ? 'message own' : 'message');
    const avatar = make('div', 'avatar', nick.slice(0, 2).toUpperCase());
    avatar.setAttribute('aria-hidden', 'true');
    const content = make('div', 'message-content');
    const meta = make('div', 'message-meta');
    const author = make('strong', '', nick);
    const time = make('time', '', 'Dec 14, 5:38 PM');
    time.dateTime = '2026-12-14T17:38:00.000Z';
    meta.append(author, time);
    if (edited && !deleted) meta.append(make('span', '', 'edited'));
    const text = make('p', deleted ? 'message-body muted' : 'message-body', deleted ? 'Message deleted' : body);
    content.append(meta, text);
    if (!deleted) {
      const actions = make('div', 'message-actions');
      for (const [emoji, count, mine] of reactions) {
        const reaction = make('button', mine ? 'reaction active' : 'reaction', count ? `${emoji} ${count}` : emoji);
        reaction.type = 'button';
        reaction.setAttribute('aria-pressed', String(Boolean(mine)));
        actions.append(reaction);
      }
      if (own) {
        for (const label of ['Edit', 'Delete']) {
          const action = make('button', 'small', label);
          action.type = 'button';
          actions.append(action);
        }
      }
      content.append(actions);
    }
    article.append(avatar, content);
    return article;
  };

  const openConversation = () => {
    byId('welcome').hidden = true;
    for (const id of ['timeline', 'composer', 'search-form', 'peer-avatar', 'conversation-title', 'conversation-subtitle']) byId(id).hidden = false;
    byId('peer-avatar').textContent = 'SA';
    byId('conversation-title').textContent = 'Sam Rivera';
    byId('conversation-subtitle').textContent = 'sam.rivera@quorvale.com';
    byId('older').hidden = false;
    byId('messages').replaceChildren(
      message({ own: false, nick: 'Sam Rivera', body: 'Morning! Did the new build reach you?', reactions: [['👍', 2, false], ['🎉', 0, false]] }),
      message({ own: true, nick: 'Alex Chen', body: 'It did. Two small things:\n  - the tray icon\n  - the dark theme', edited: true, reactions: [['👍', 1, true]] }),
      message({ own: false, nick: 'Sam Rivera', deleted: true }),
      message({ own: true, nick: 'Alex Chen', body: 'See you at the review tomorrow https://quorvale.com/review' }),
    );
    byId('character-count').textContent = '0 / 4000';
  };

  const fillPeople = () => {
    const rows = [['Jules Okafor', 'jules.okafor@quorvale.com'], ['Sam Rivera', 'sam.rivera@quorvale.com']].map(([nick, email]) => {
      const row = make('button', 'person');
      row.type = 'button';
      row.append(make('strong', '', nick), make('span', '', email));
      return row;
    });
    byId('people-list').replaceChildren(...rows);
  };

  const fillInvitation = (preview) => {
    byId('invite-form').hidden = preview;
    byId('invite-preview').hidden = !preview;
    byId('invite-emails').value = 'jules.okafor@quorvale.com, robin@quorvale.com';
    byId('invite-from').textContent = 'From: Alex Chen <alex.chen@quorvale.com>';
    byId('invite-subject').textContent = 'Alex Chen invited you to Quorvale Chat';
    byId('invite-body').textContent = 'Hi,\n\nI’d love for you to try this with me.\n\nAlex';
    byId('invite-recipients').replaceChildren(make('li', '', 'jules.okafor@quorvale.com'), make('li', '', 'robin@quorvale.com'));
    const entry = make('button', 'history-invitation', 'Dec 12, 2026 · 2 recipients');
    entry.type = 'button';
    byId('invite-history-list').replaceChildren(entry);
  };

  for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
  for (const id of ['desktop-signin-status', 'demo-status', 'edit-status', 'profile-status']) byId(id).textContent = '';
  byId('boot').hidden = true;
  const signIn = name === 'sign-in' || name === 'session-ended';
  byId('desktop-signin').hidden = !signIn;
  if (name === 'session-ended') byId('desktop-signin-status').textContent = 'Your session ended. Sign in again.';
  byId('demo').hidden = name !== 'demo';
  byId('workspace').hidden = signIn || name === 'demo';
  if (name === 'demo') {
    const buttons = ['alex', 'jules', 'sam'].map((id) => {
      const button = make('button', 'primary', `Continue as ${id}`);
      button.type = 'button';
      return button;
    });
    byId('demo-people').replaceChildren(...buttons);
  }
  if (byId('workspace').hidden) return name;
  fillInbox();
  if (name !== 'welcome') openConversation();
  const dialogs = {
    'people-dialog': () => fillPeople(),
    'edit-dialog': () => { byId('edit-body').value = 'It did. Two small things:\n  - the tray icon\n  - the dark theme'; },
    'edit-failed': () => {
      byId('edit-body').value = 'It did. Two small things:\n  - the tray icon\n  - the dark theme';
      byId('edit-status').textContent = 'Could not save. Your draft is still here; retry when connected.';
    },
    'profile-dialog': () => { byId('profile-email').textContent = 'alex.chen@quorvale.com'; byId('nickname').value = 'Alex Chen'; },
    'invite-dialog': () => fillInvitation(false),
    'invite-preview': () => fillInvitation(true),
    'desktop-login-dialog': () => { byId('desktop-login-account').textContent = 'alex.chen@quorvale.com'; },
  };
  if (dialogs[name]) {
    dialogs[name]();
    const dialog = { 'invite-preview': 'invite-dialog', 'edit-failed': 'edit-dialog' }[name] ?? name;
    byId(dialog).showModal();
    // Where the page's own opening puts the focus, so the picture shows what
    // a user sees; showModal alone would focus the close button.
    const field = {
      'people-dialog': 'people-search', 'edit-dialog': 'edit-body', 'edit-failed': 'edit-body',
      'profile-dialog': 'nickname', 'invite-dialog': 'invite-emails',
    }[name];
    if (field) byId(field).focus();
  }
  return name;
}

// The same function as text to run through a web inspector.
export function stageExpression(name) {
  return `(${stage.toString()})(${JSON.stringify(name)})`;
}
