// SPDX-License-Identifier: MIT
// Static checks of the application page: what the modules and the security
// policy rely on in the markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { ancestors, elements, parseHtml, shownText, textOf, walk } from './support/html.mjs';

const source = await readFile(new URL('../../assets/index.html', import.meta.url), 'utf8');
const documentRoot = parseHtml(source);
const all = [...walk(documentRoot)];
const byId = new Map(all.filter((node) => node.attrs.has('id')).map((node) => [node.attrs.get('id'), node]));
const get = (id) => {
  const node = byId.get(id);
  assert.ok(node, `#${id} exists`);
  return node;
};
const attr = (id, name) => get(id).attrs.get(name);
const html = all.find((node) => node.tag === 'html');
const head = elements(html).find((node) => node.tag === 'head');
const body = elements(html).find((node) => node.tag === 'body');

const IDS = [
  'boot', 'desktop-signin', 'desktop-signin-button', 'desktop-signin-status', 'demo', 'demo-people', 'demo-status',
  'workspace', 'rail', 'new-message', 'conversations', 'invite-people', 'notifications', 'connection-status',
  'profile', 'logout', 'local-label', 'menu', 'peer-avatar', 'conversation-title', 'conversation-subtitle',
  'search-form', 'search', 'clear-search', 'status', 'search-note', 'welcome', 'welcome-message', 'timeline',
  'older', 'messages', 'jump', 'composer', 'draft', 'character-count', 'send', 'people-dialog', 'people-title',
  'people-search', 'people-list', 'people-invite', 'edit-dialog', 'edit-form', 'edit-title', 'edit-body',
  'edit-status', 'profile-dialog', 'profile-form', 'profile-title', 'profile-email', 'nickname', 'profile-status',
  'invite-dialog', 'invite-title',
  'invite-form', 'invite-emails', 'invite-note', 'invite-preview', 'invite-from', 'invite-subject', 'invite-body',
  'invite-recipients', 'invite-send', 'invite-back', 'invite-status', 'invite-history', 'invite-history-list',
  'desktop-login-dialog', 'desktop-login-title', 'desktop-login-account', 'desktop-login-approve',
  'desktop-login-cancel', 'desktop-login-status',
];

test('the document is well formed, UTF-8 with LF line ends, in English', () => {
  assert.match(source, /^<!doctype html>\n/iu);
  assert.doesNotMatch(source, /\r/u);
  assert.equal(html.attrs.get('lang'), 'en');
  assert.deepEqual(all.filter((node) => node.duplicates.length).map((node) => node.tag), [], 'no repeated attribute');
});

test('ids are unique and exactly the ones the modules look up', () => {
  const ids = all.filter((node) => node.attrs.has('id')).map((node) => node.attrs.get('id'));
  assert.equal(new Set(ids).size, ids.length, `repeated: ${ids.filter((id, i) => ids.indexOf(id) !== i)}`);
  assert.equal(ids.length, 73);
  assert.deepEqual([...ids].sort(), [...IDS].sort());
  for (const id of ids) assert.match(id, /^[a-z]+(-[a-z]+)*$/u, 'lower case with hyphens');
});

test('nothing inline that the security policy would refuse', () => {
  const scripts = all.filter((node) => node.tag === 'script');
  assert.equal(scripts.length, 2);
  for (const script of scripts) {
    assert.ok(script.attrs.get('src')?.startsWith('/'), 'every script is a file of the own origin');
    assert.equal(textOf(script).trim(), '', 'no inline script');
  }
  assert.deepEqual(all.filter((node) => node.tag === 'style').length, 0, 'no style element');
  for (const node of all) {
    assert.ok(!node.attrs.has('style'), `no style attribute on <${node.tag}>`);
    for (const name of node.attrs.keys()) assert.doesNotMatch(name, /^on/u, `no handler attribute ${name}`);
    for (const [name, value] of node.attrs) assert.doesNotMatch(value, /^\s*javascript:/iu, `no script address in ${name}`);
  }
  assert.equal(all.filter((node) => node.tag === 'base').length, 0, 'no base element');
  assert.equal(all.filter((node) => ['iframe', 'frame', 'object', 'embed'].includes(node.tag)).length, 0);
});

test('the head loads theme script, style sheet and controller in this order', () => {
  const got = elements(head).map((node) => [node.tag, Object.fromEntries(node.attrs)]);
  assert.deepEqual(got, [
    ['meta', { charset: 'utf-8' }],
    ['meta', { name: 'viewport', content: 'width=device-width,initial-scale=1' }],
    ['meta', { name: 'color-scheme', content: 'light dark' }],
    ['title', {}],
    ['link', { rel: 'icon', href: '/art/satin/logo.png', type: 'image/png' }],
    ['link', { rel: 'apple-touch-icon', href: '/art/satin/logo.png' }],
    ['script', { src: '/theme.js' }],
    ['link', { rel: 'stylesheet', href: '/app.css?v=fluent-controls' }],
    ['script', { type: 'module', src: '/app.mjs' }],
  ]);
  assert.equal(textOf(elements(head)[3]), 'Quorvale Chat');
});

test('every screen and dialog stands in the body in its first state', () => {
  const got = elements(body).map((node) => [node.tag, node.attrs.get('id') ?? null, node.attrs.get('class') ?? null, node.attrs.has('hidden')]);
  assert.deepEqual(got, [
    ['section', 'boot', 'boot', false],
    ['noscript', null, null, false],
    ['section', 'desktop-signin', 'demo-login', true],
    ['section', 'demo', 'demo-login', true],
    ['div', 'workspace', 'workspace', true],
    ['dialog', 'people-dialog', null, false],
    ['dialog', 'edit-dialog', null, false],
    ['dialog', 'profile-dialog', null, false],
    ['dialog', 'invite-dialog', null, false],
    ['footer', null, 'company-footer', false],
    ['dialog', 'desktop-login-dialog', null, false],
  ]);
  for (const dialog of all.filter((node) => node.tag === 'dialog')) {
    assert.ok(!dialog.attrs.has('open'), 'dialogs start closed');
    const label = dialog.attrs.get('aria-labelledby');
    assert.ok(ancestors(get(label)).includes(dialog), `${label} labels its own dialog`);
    assert.match(get(label).tag, /^h2$/u);
  }
  assert.equal(attr('boot', 'role'), 'status');
  assert.equal(shownText(get('boot')), 'Loading…');
  const noscript = elements(body)[1];
  assert.equal(elements(noscript)[0].attrs.get('class'), 'empty');
  assert.equal(shownText(noscript), 'Enable JavaScript to use Quorvale Chat.');
});

test('the workspace starts with no open conversation', () => {
  const hidden = ['peer-avatar', 'conversation-title', 'conversation-subtitle', 'search-form', 'clear-search', 'search-note',
    'timeline', 'older', 'jump', 'composer', 'local-label', 'invite-preview'];
  for (const id of hidden) assert.ok(get(id).attrs.has('hidden'), `#${id} hidden`);
  const shown = IDS.filter((id) => !hidden.includes(id) && !['desktop-signin', 'demo', 'workspace'].includes(id));
  for (const id of shown) assert.ok(!get(id).attrs.has('hidden'), `#${id} shown`);
  const workspace = get('workspace');
  assert.deepEqual(elements(workspace).map((node) => [node.tag, node.attrs.get('id') ?? node.attrs.get('class')]), [
    ['aside', 'rail'],
    ['main', 'chat'],
  ]);
  const chat = elements(workspace)[1];
  assert.deepEqual(elements(chat).map((node) => node.attrs.get('id') ?? node.attrs.get('class')), [
    'chat-header', 'status', 'search-note', 'welcome', 'timeline', 'jump', 'composer',
  ]);
});

test('input limits and required fields', async (t) => {
  const limits = [
    { id: 'search', maxlength: '100' },
    { id: 'draft', maxlength: '4000' },
    { id: 'edit-body', maxlength: '4000', required: true },
    { id: 'nickname', maxlength: '40', required: true },
    { id: 'invite-emails', maxlength: '2000', required: true },
    { id: 'invite-note', maxlength: '1000' },
  ];
  for (const { id, maxlength, required = false } of limits) {
    await t.test(id, () => {
      assert.equal(attr(id, 'maxlength'), maxlength);
      assert.equal(get(id).attrs.has('required'), required);
    });
  }
  const limited = all.filter((node) => node.attrs.has('maxlength')).map((node) => node.attrs.get('id'));
  assert.deepEqual(limited.sort(), limits.map((limit) => limit.id).sort(), 'no other field is limited');
  assert.equal(attr('draft', 'rows'), '3');
  assert.equal(attr('edit-body', 'rows'), '5');
  assert.equal(attr('invite-emails', 'rows'), '2');
  assert.equal(attr('invite-note', 'rows'), '3');
  assert.equal(shownText(get('character-count')), '0 / 4000');
});

test('forms hold their fields and buttons', async (t) => {
  const inside = (id, formId) => ancestors(get(id)).includes(get(formId));
  const cases = [
    { form: 'composer', members: ['draft', 'character-count', 'send'] },
    { form: 'search-form', members: ['search', 'clear-search'] },
    { form: 'edit-form', members: ['edit-title', 'edit-body', 'edit-status'] },
    { form: 'profile-form', members: ['profile-title', 'profile-email', 'nickname', 'profile-status'] },
    { form: 'invite-form', members: ['invite-emails', 'invite-note'] },
  ];
  for (const { form, members } of cases) {
    await t.test(form, () => {
      assert.equal(get(form).tag, 'form');
      for (const id of members) assert.ok(inside(id, form), `#${id} in #${form}`);
      const submits = [...walk(get(form))].filter((node) => node.tag === 'button' && node.attrs.get('type') === 'submit');
      assert.equal(submits.length, 1, 'one submit button');
    });
  }
  for (const button of all.filter((node) => node.tag === 'button')) {
    assert.match(button.attrs.get('type') ?? '', /^(button|submit)$/u, `button ${button.attrs.get('id') ?? shownText(button)} has a type`);
  }
  assert.equal(attr('send', 'type'), 'submit');
  assert.equal(shownText(get('send')), 'Send ↗');
  for (const id of ['invite-preview', 'invite-status', 'invite-history']) assert.ok(!inside(id, 'invite-form'));
});

test('close buttons and theme selects carry their data attributes', () => {
  const closers = all.filter((node) => node.attrs.has('data-close'));
  assert.deepEqual(closers.map((node) => node.attrs.get('data-close')), ['people-dialog', 'edit-dialog', 'profile-dialog', 'invite-dialog']);
  for (const closer of closers) {
    const dialog = get(closer.attrs.get('data-close'));
    assert.ok(ancestors(closer).includes(dialog), 'inside the dialog it closes');
    assert.equal(closer.attrs.get('type'), 'button', 'closes without submitting');
    assert.equal(shownText(closer), '×');
  }
  const selects = all.filter((node) => node.attrs.has('data-theme-select'));
  assert.deepEqual(selects.map((node) => node.attrs.get('aria-label')), ['Demo theme', 'Theme']);
  for (const select of selects) {
    assert.equal(select.tag, 'select');
    assert.deepEqual(elements(select).map((option) => [option.attrs.get('value'), shownText(option)]), [
      ['system', 'System'], ['light', 'Light'], ['dark', 'Dark'],
    ]);
    const label = select.parent;
    assert.equal(label.attrs.get('class'), 'theme-control');
    assert.equal(shownText(label).startsWith('Theme System'), true);
  }
});

test('images declare their size and decode asynchronously, the logo excepted', () => {
  const sizes = { '/art/satin/logo.webp': '40', '/art/satin/hero.webp': '768' };
  const images = all.filter((node) => node.tag === 'img');
  assert.ok(images.length >= 10);
  for (const image of images) {
    const src = image.attrs.get('src');
    assert.match(src, /^\/art\/satin\/[a-z]+\.webp$/u);
    assert.equal(image.attrs.get('alt'), '', `${src} is decorative`);
    assert.equal(image.attrs.get('width'), sizes[src] ?? '64');
    assert.equal(image.attrs.get('height'), sizes[src] ?? '64');
    assert.equal(image.attrs.get('decoding'), src === '/art/satin/logo.webp' ? undefined : 'async');
  }
  const hero = images.find((image) => image.attrs.get('src') === '/art/satin/hero.webp');
  assert.equal(hero.attrs.get('loading'), 'lazy');
  assert.equal(hero.attrs.get('class'), 'inbox-art');
});

test('links: brand links stay in the page, the footer leaves it', () => {
  const links = all.filter((node) => node.tag === 'a');
  const brands = links.filter((link) => link.attrs.get('class') === 'brand');
  assert.equal(brands.length, 2);
  for (const brand of brands) {
    assert.equal(brand.attrs.get('href'), '/');
    assert.equal(brand.attrs.get('aria-label'), 'Quorvale Chat');
    assert.equal(shownText(brand), 'Quorvale ChatSomething missing? Fix it.');
  }
  const footer = links.filter((link) => link.attrs.get('class') !== 'brand');
  assert.equal(footer.length, 1);
  assert.match(footer[0].attrs.get('href'), /^https:\/\/[^/]+\//u, 'a lower-case https address, so the desktop opens it outside');
  assert.equal(shownText(footer[0]), 'QUORVALE');
});

test('labels, live regions, keyboard hints and fixed texts', () => {
  for (const label of all.filter((node) => node.tag === 'label' && node.attrs.has('for'))) get(label.attrs.get('for'));
  for (const id of ['boot', 'desktop-signin-status', 'demo-status', 'connection-status', 'desktop-login-status']) {
    assert.equal(attr(id, 'role'), 'status');
  }
  for (const id of ['status', 'invite-status', 'edit-status', 'profile-status']) {
    assert.equal(attr(id, 'role'), 'status');
    assert.equal(attr(id, 'aria-live'), 'polite');
  }
  assert.equal(attr('timeline', 'tabindex'), '0');
  assert.equal(attr('draft', 'aria-keyshortcuts'), 'Control+l');
  assert.equal(attr('conversations', 'title'), 'Ctrl+PageUp / Ctrl+PageDown: switch DM');
  assert.equal(attr('menu', 'aria-expanded'), 'false');
  assert.equal(attr('people-search', 'type'), 'search');
  assert.equal(attr('people-search', 'autocomplete'), 'off');
  for (const id of ['demo-people', 'conversations', 'messages', 'people-list', 'invite-recipients', 'invite-history-list',
    'profile', 'conversation-title', 'conversation-subtitle', 'peer-avatar', 'profile-email', 'invite-from',
    'invite-subject', 'invite-body', 'desktop-login-account', 'status', 'desktop-signin-status', 'demo-status',
    'invite-status', 'edit-status', 'profile-status', 'desktop-login-status']) {
    assert.equal(textOf(get(id)), '', `#${id} starts empty`);
  }
  const texts = {
    'desktop-signin-button': 'Sign in with Microsoft',
    'new-message': 'New message',
    'invite-people': 'Invite people',
    notifications: 'Enable notifications',
    'connection-status': 'Connecting…',
    logout: 'Sign out',
    'local-label': 'Local demo',
    menu: '☰',
    'search-note': 'Searching the latest 5,000 messages in this conversation.',
    'welcome-message': 'Start a conversation',
    older: 'Load older messages',
    jump: 'Jump to latest ↓',
    'people-invite': 'Invite by email',
    'desktop-login-title': 'Sign in to the desktop app?',
    'desktop-login-approve': 'Open desktop app',
    'desktop-login-cancel': 'Cancel',
    'invite-send': 'Send invitations',
    'invite-back': 'New invitation',
  };
  for (const [id, text] of Object.entries(texts)) assert.equal(shownText(get(id)), text, `#${id}`);
  assert.equal(attr('draft', 'placeholder'), 'Write a message…');
  assert.equal(attr('invite-note', 'placeholder'), 'I’d love for you to try this with me.');
  assert.match(attr('invite-emails', 'placeholder'), /^person@[a-z0-9.-]+\.[a-z]+$/u);
  assert.match(shownText(get('desktop-signin')), /Use your @[a-z0-9.-]+\.[a-z]+ company account\. Sign-in opens in your browser\./u);
});

test('every file the page refers to is one the program serves', () => {
  const served = new Set([
    '/app.css', '/app.mjs', '/theme.js', '/art/satin/chat.webp', '/art/satin/eclipse.webp', '/art/satin/hero.webp',
    '/art/satin/invitation.webp', '/art/satin/logo.png', '/art/satin/logo.webp', '/art/satin/people.webp',
    '/art/satin/spiral.webp',
  ]);
  const referenced = all
    .flatMap((node) => ['src', 'href'].map((name) => node.attrs.get(name)))
    .filter((value) => value?.startsWith('/') && value !== '/')
    .map((value) => value.split('?')[0]);
  for (const path of referenced) assert.ok(served.has(path), `${path} is served`);
  assert.deepEqual([...new Set(referenced)].sort(), [...served].sort(), 'and every one of them is used');
});

// Each element of the body, indented by depth: tag, id, classes, the picture of
// an image and the element's own text with blanks collapsed.
function outline(node, depth = 0) {
  return elements(node).flatMap((child) => {
    const id = child.attrs.get('id');
    const classes = child.attrs.get('class')?.split(/\s+/u) ?? [];
    const own = child.children.filter((c) => c.tag === '#text').map((c) => c.text).join(' ').replace(/\s+/gu, ' ').trim();
    let line = '  '.repeat(depth) + child.tag + (id ? `#${id}` : '') + classes.map((c) => `.${c}`).join('');
    if (child.tag === 'img') line += ` ${child.attrs.get('src')}`;
    if (own) line += ` "${own}"`;
    return [line, ...outline(child, depth + 1)];
  });
}

test('every screen and dialog holds its elements, classes, pictures and texts in order', () => {
  const want = `
section#boot.boot
  img.boot-art /art/satin/spiral.webp
  p "Loading…"
noscript
  p.empty "Enable JavaScript to use Quorvale Chat."
section#desktop-signin.demo-login
  h1 "Quorvale Chat"
  p "Your company conversations, close at hand."
  button#desktop-signin-button.primary "Sign in with Microsoft"
  p "Use your @DOMAIN company account. Sign-in opens in your browser."
  p#desktop-signin-status
section#demo.demo-login
  a.brand
    img /art/satin/logo.webp
    span "Quorvale Chat"
      small "Something missing? Fix it."
  span.eyebrow "Local demo · fictional accounts"
  h1 "Quorvale Chat"
  p "Choose a person. No Microsoft or AWS account needed."
  div#demo-people
  p#demo-status
  p.muted "Try two browsers as different people to exchange a DM."
  label.theme-control "Theme"
    img.art-icon /art/satin/eclipse.webp
    select
      option "System"
      option "Light"
      option "Dark"
div#workspace.workspace
  aside#rail
    a.brand
      img /art/satin/logo.webp
      span "Quorvale Chat"
        small "Something missing? Fix it."
    button#new-message.primary.art-button
      img.art-icon /art/satin/chat.webp
      span "New message"
    nav#conversations
    button#invite-people.invite-button.art-button
      img.art-icon /art/satin/invitation.webp
      span "Invite people"
    button#notifications.small "Enable notifications"
    span#connection-status.eyebrow "Connecting…"
    div.profile
      button#profile
      button#logout.small "Sign out"
      span#local-label.eyebrow "Local demo"
  main.chat
    header.chat-header
      button#menu.mobile-only "☰"
      div#peer-avatar.avatar.header-avatar
      div.conversation-heading
        h1#conversation-title
        p#conversation-subtitle
      div.header-tools
        form#search-form
          input#search
          button.small "Search"
          button#clear-search.small "Clear"
        label.theme-control "Theme"
          img.art-icon /art/satin/eclipse.webp
          select
            option "System"
            option "Light"
            option "Dark"
    p#status
    p#search-note.search-note "Searching the latest 5,000 messages in this conversation."
    section#welcome.welcome
      img.inbox-art /art/satin/hero.webp
      button#welcome-message.primary "Start a conversation"
    div#timeline
      button#older.older "Load older messages"
      div#messages
    button#jump.jump "Jump to latest ↓"
    form#composer
      label.sr-only "Message"
      textarea#draft
      div.composer-footer
        span "Enter to send · Shift+Enter for a new line · Ctrl+L to focus"
        span#character-count "0 / 4000"
        button#send.primary "Send"
          span "↗"
dialog#people-dialog
  div.dialog-header
    div.illustrated-title
      img.art-icon /art/satin/people.webp
      h2#people-title "Start a conversation"
    button "×"
  label "Search by nickname or email"
  input#people-search
  div#people-list
  p.muted "Missing someone? Invite them to join."
  button#people-invite.text-button "Invite by email"
dialog#edit-dialog
  form#edit-form
    div.dialog-header
      h2#edit-title "Edit message"
      button "×"
    label.sr-only "Message text"
    textarea#edit-body
    button.primary "Save changes"
    p#edit-status.dialog-status
dialog#profile-dialog
  form#profile-form
    div.dialog-header
      div.illustrated-title
        img.art-icon /art/satin/people.webp
        h2#profile-title "Your nickname"
      button "×"
    p#profile-email.muted
    label "Nickname"
    input#nickname
    button.primary "Save nickname"
    p#profile-status.dialog-status
dialog#invite-dialog
  div.dialog-header
    div.illustrated-title
      img.art-icon /art/satin/invitation.webp
      h2#invite-title "Invite people"
    button "×"
  p.muted "Invite your colleagues to say hello on Quorvale Chat."
  form#invite-form
    label "Company email addresses"
    textarea#invite-emails
    p.field-hint "Separate up to 20 addresses with commas or new lines."
    label "A personal note"
      span.muted "(optional)"
    textarea#invite-note
    button.primary "Preview invitation"
  section#invite-preview
    p.field-hint "Each person receives their own email. Replies come to you."
    div.email-preview
      p#invite-from
      h3#invite-subject
      pre#invite-body
    ul#invite-recipients.invite-recipients
    button#invite-send.primary "Send invitations"
    button#invite-back.text-button "New invitation"
  p#invite-status
  details#invite-history
    summary "Recent invitations"
    div#invite-history-list
footer.company-footer
  a "QUORVALE"
dialog#desktop-login-dialog
  h2#desktop-login-title "Sign in to the desktop app?"
  p#desktop-login-account
  p "Approve only if you just clicked Sign in in Quorvale Chat on this computer."
  button#desktop-login-approve.primary "Open desktop app"
  button#desktop-login-cancel "Cancel"
  p#desktop-login-status
`.trim();
  // Deployment values: the company mail domain.
  const got = outline(body).join('\n').replace(/@[a-z0-9.-]+\.[a-z]+ company/u, '@DOMAIN company');
  assert.equal(got, want);
});

test('accessible names, help texts and placeholders', () => {
  const find = (predicate, what) => {
    const found = all.filter(predicate);
    assert.equal(found.length, 1, what);
    return found[0];
  };
  const byText = (tag, text) => find((node) => node.tag === tag && shownText(node) === text, `<${tag}> ${text}`);
  const closer = (dialog) => find((node) => node.attrs.get('data-close') === dialog, `closer of ${dialog}`);
  const cases = [
    { node: get('conversations'), attrs: { 'aria-label': 'Direct messages' } },
    { node: get('menu'), attrs: { 'aria-label': 'Toggle conversations', type: 'button' } },
    { node: get('peer-avatar'), attrs: { 'aria-hidden': 'true' } },
    { node: get('profile'), attrs: { title: 'Change nickname' } },
    { node: get('search-form'), attrs: { role: 'search' } },
    { node: get('search'), attrs: { type: 'text', 'aria-label': 'Search this conversation', placeholder: 'Search conversation…' } },
    { node: byText('button', 'Search'), attrs: { type: 'submit' } },
    { node: get('clear-search'), attrs: { type: 'button' } },
    { node: get('timeline'), attrs: { 'aria-label': 'Message history' } },
    { node: get('draft'), attrs: { title: 'Ctrl+L: focus message' } },
    { node: byText('span', '↗'), attrs: { 'aria-hidden': 'true' } },
    { node: closer('people-dialog'), attrs: { 'aria-label': 'Close people picker' } },
    { node: closer('edit-dialog'), attrs: { 'aria-label': 'Cancel editing' } },
    { node: closer('profile-dialog'), attrs: { 'aria-label': 'Cancel nickname change' } },
    { node: closer('invite-dialog'), attrs: { 'aria-label': 'Close invitations' } },
    { node: byText('label', 'Message'), attrs: { for: 'draft' } },
    { node: byText('label', 'Search by nickname or email'), attrs: { for: 'people-search' } },
    { node: byText('label', 'Message text'), attrs: { for: 'edit-body' } },
    { node: byText('label', 'Nickname'), attrs: { for: 'nickname' } },
    { node: byText('label', 'Company email addresses'), attrs: { for: 'invite-emails' } },
    { node: byText('label', 'A personal note (optional)'), attrs: { for: 'invite-note' } },
    { node: byText('button', 'Save changes'), attrs: { type: 'submit' } },
    { node: byText('button', 'Save nickname'), attrs: { type: 'submit' } },
    { node: byText('button', 'Preview invitation'), attrs: { type: 'submit' } },
    { node: get('invite-send'), attrs: { type: 'button' } },
    { node: get('invite-back'), attrs: { type: 'button' } },
  ];
  for (const { node, attrs } of cases) {
    for (const [name, value] of Object.entries(attrs)) {
      assert.equal(node.attrs.get(name), value, `${name} of <${node.tag}> ${node.attrs.get('id') ?? shownText(node)}`);
    }
  }
  assert.ok(!get('invite-history').attrs.has('open'), 'recent invitations start folded');
});
