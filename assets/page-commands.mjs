// SPDX-License-Identifier: MIT
// Made by the build from shell/src/bridge/page_commands.table, which gives the
// program the same names; do not edit. The build fails while this file is
// not what the table makes; `cmake --build <tree> --target
// update-page-commands` writes it again.

// The program's own commands: each with how the program runs it and its
// argument keys, in the order the program reads them.
export const COMMANDS = Object.freeze({
  login: Object.freeze({
    name: 'login',
    runs: 'task',
    args: Object.freeze([]),
  }),
  resume: Object.freeze({
    name: 'resume',
    runs: 'task',
    args: Object.freeze([]),
  }),
  request: Object.freeze({
    name: 'request',
    runs: 'task',
    args: Object.freeze([
      Object.freeze({ key: 'path', kind: 'text', required: true }),
      Object.freeze({ key: 'method', kind: 'text', required: true }),
      Object.freeze({ key: 'body', kind: 'optional_text', required: false }),
      Object.freeze({ key: 'headers', kind: 'text_map', required: true }),
    ]),
  }),
  subscribe: Object.freeze({
    name: 'subscribe',
    runs: 'task',
    args: Object.freeze([
      Object.freeze({ key: 'after', kind: 'unsigned_integer', required: true }),
    ]),
  }),
  viewing: Object.freeze({
    name: 'viewing',
    runs: 'inline',
    args: Object.freeze([
      Object.freeze({ key: 'conversation', kind: 'text', required: true }),
    ]),
  }),
  open_link: Object.freeze({
    name: 'open_link',
    runs: 'inline',
    args: Object.freeze([
      Object.freeze({ key: 'url', kind: 'text', required: true }),
    ]),
  }),
  enable_alerts: Object.freeze({
    name: 'enable_alerts',
    runs: 'inline',
    args: Object.freeze([]),
  }),
  disable_alerts: Object.freeze({
    name: 'disable_alerts',
    runs: 'inline',
    args: Object.freeze([]),
  }),
});

// The events the program sends the page.
export const EVENTS = Object.freeze({
  chatEvent: 'chat-event',
  openConversation: 'open-conversation',
});
