// SPDX-License-Identifier: MIT
// The native side of the page's message channel, in memory, under the
// program's own page script: `install` puts a fake `webkit.messageHandlers`
// channel on the global object and runs the very script the program embeds,
// which defines `__SHELL__`. Commands answer through a table of handlers;
// event listening is answered here, and `emit` delivers events the way the
// program does, as JSON text through the script's deliver function.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the web tests through ctest, which passes the built page script`);
  return value;
}

export const PAGE_SCRIPT = setting('QUORVALE_PAGE_SCRIPT');
export const MESSAGE_CHANNEL = setting('QUORVALE_MESSAGE_CHANNEL');
export const DELIVER_FUNCTION = setting('QUORVALE_DELIVER_FUNCTION');
const source = readFileSync(PAGE_SCRIPT, 'utf8');

// Runs the page script in `context` (the global object or a vm context).
export function runPageScript(context = globalThis) {
  if (context === globalThis) vm.runInThisContext(source, { filename: PAGE_SCRIPT });
  else vm.runInContext(source, context, { filename: PAGE_SCRIPT });
}

// A rejection of the channel as WebKit makes it: an Error whose message is
// the failure's JSON text.
const channelError = (failure) => new Error(JSON.stringify(failure instanceof Error ? failure.message : failure));
const answerText = (value) => JSON.stringify(value === undefined ? null : value);

export class FakeShell {
  constructor(commands = {}) {
    this.commands = commands;
    // Every message the page script posted, commands and listening alike.
    this.calls = [];
    // Listener registrations as the native side knows them.
    this.listeners = [];
    // Errors the page script reported instead of throwing them.
    this.reported = [];
    this.listenResult = () => Promise.resolve();
    this.nextId = 1;
  }

  // Makes `context` a page of the program: channel, error reporting, page script.
  install(context = globalThis) {
    context.window = context;
    context.webkit = { messageHandlers: { [MESSAGE_CHANNEL]: { postMessage: (body) => this.receive(body) } } };
    context.reportError = (error) => this.reported.push(error);
    runPageScript(context);
    this.context = context;
    return this;
  }

  // One postMessage of the page: answers a promise of JSON text.
  receive(body) {
    const { cmd, args } = JSON.parse(body);
    this.calls.push({ name: cmd, args });
    const fail = (failure) => {
      throw channelError(failure);
    };
    if (cmd === 'event:listen') {
      const entry = { name: args.event, id: this.nextId, removed: false };
      this.nextId += 1;
      return Promise.resolve()
        .then(() => this.listenResult(entry))
        .then(() => {
          this.listeners.push(entry);
          return answerText(entry.id);
        }, fail);
    }
    if (cmd === 'event:unlisten') {
      for (const entry of this.listeners) if (entry.name === args.event && entry.id === args.id) entry.removed = true;
      return Promise.resolve(answerText(null));
    }
    const command = this.commands[cmd];
    if (!command) return Promise.reject(channelError(`Command ${cmd} not found`));
    try {
      return Promise.resolve(command(args)).then(answerText, fail);
    } catch (failure) {
      return Promise.reject(channelError(failure));
    }
  }

  active(name) {
    return this.listeners.filter((entry) => entry.name === name && !entry.removed);
  }

  emit(name, payload) {
    this.context[DELIVER_FUNCTION](name, JSON.stringify(payload));
  }

  called(name) {
    return this.calls.filter((call) => call.name === name);
  }
}

// Element tree just deep enough for the link interception: a click target and
// its ancestors up to the document.
export function element(localName, attributes = {}, parentNode = null) {
  return {
    nodeType: 1,
    localName,
    parentNode,
    getAttribute: (name) => (name in attributes ? attributes[name] : null),
  };
}

export function fakeDocument(baseURI) {
  const listeners = [];
  return {
    baseURI,
    listeners,
    nodeType: 9,
    parentNode: null,
    addEventListener(type, listener, options) {
      listeners.push({ type, listener, options });
    },
    click(target, { type = 'click', button = 0 } = {}) {
      const event = {
        type,
        button,
        target,
        defaultPrevented: false,
        preventDefault() {
          this.defaultPrevented = true;
        },
      };
      for (const entry of listeners.filter((l) => l.type === type)) entry.listener(event);
      return event;
    },
  };
}

// Lets pending promise reactions run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
