// SPDX-License-Identifier: MIT
// Stand-in for the bridge object that the desktop shell injects into pages:
// `core.invoke` answers through a table of command handlers, `event.listen`
// keeps the handlers so a test can emit shell events to them.
export class FakeShell {
  constructor(commands = {}) {
    this.commands = commands;
    this.calls = [];
    this.listeners = [];
    this.listenResult = () => Promise.resolve();
    const shell = this;
    this.core = {
      invoke(name, args) {
        shell.calls.push({ name, args });
        const command = shell.commands[name];
        if (!command) return Promise.reject(`Command ${name} not found`);
        try {
          return Promise.resolve(command(args));
        } catch (failure) {
          return Promise.reject(failure);
        }
      },
    };
    this.event = {
      listen(name, handler) {
        const entry = { name, handler, removed: false };
        return shell.listenResult(entry).then(() => {
          shell.listeners.push(entry);
          return () => {
            entry.removed = true;
          };
        });
      },
    };
  }

  active(name) {
    return this.listeners.filter((entry) => entry.name === name && !entry.removed);
  }

  emit(name, payload) {
    for (const entry of this.active(name)) entry.handler({ event: name, payload });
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
