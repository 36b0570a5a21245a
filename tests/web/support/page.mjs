// SPDX-License-Identifier: MIT
// Just enough of a browser page for modules that look elements up by id, set
// texts and handlers, open dialogs and move the tab: elements made on first
// lookup, a location with its history, and a clock the test sets.

export class FakeElement {
  constructor(id) {
    this.id = id;
    this.textContent = '';
    this.value = '';
    this.disabled = false;
    this.hidden = false;
    this.onclick = null;
    this.children = [];
    this.listeners = [];
    this.inner = new Map();
  }

  addEventListener(type, listener) {
    this.listeners.push({ type, listener });
  }

  // Runs the property handler and the listeners; answers the event.
  dispatch(type, fields = {}) {
    const event = { type, target: this, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...fields };
    if (type === 'click') this.onclick?.(event);
    for (const entry of this.listeners.filter((l) => l.type === type)) entry.listener(event);
    return event;
  }

  click() {
    return this.dispatch('click');
  }

  focus() {
    this.focused = true;
  }

  append(...nodes) {
    this.children.push(...nodes);
  }

  replaceChildren(...nodes) {
    this.children = nodes;
    this.textContent = '';
  }

  // An element inside this one, made on first lookup.
  querySelector(selector) {
    if (!this.inner.has(selector)) this.inner.set(selector, new FakeElement(selector));
    return this.inner.get(selector);
  }
}

// The controller's element helpers, as plain fakes.
export function element(tag, text, className) {
  const node = new FakeElement('');
  node.tag = tag;
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

export function button(text, action, className) {
  const node = element('button', text, className);
  node.onclick = () => Promise.resolve().then(action);
  return node;
}

export class FakeDialog extends FakeElement {
  constructor(id) {
    super(id);
    this.open = false;
    this.modalOpenings = 0;
  }

  showModal() {
    if (this.open) throw new DOMException('The dialog is already open.', 'InvalidStateError');
    this.open = true;
    this.modalOpenings += 1;
  }

  close() {
    this.open = false;
  }
}

export function fakePage(address) {
  const elements = new Map();
  const url = new URL(address);
  const page = {
    elements,
    // Every address the tab was sent to, and each replacement of its entry.
    visits: [],
    replacements: [],
    document: {
      getElementById(id) {
        if (!elements.has(id)) elements.set(id, id.endsWith('-dialog') ? new FakeDialog(id) : new FakeElement(id));
        return elements.get(id);
      },
    },
    location: {
      get hash() {
        return url.hash;
      },
      get href() {
        return url.href;
      },
      assign(target) {
        page.visits.push(new URL(target, url).href);
      },
    },
    history: {
      replaceState(state, unused, target) {
        const next = new URL(target, url);
        page.replacements.push(next.href);
        url.href = next.href;
      },
    },
    get address() {
      return url.href;
    },
  };
  return page;
}

// Puts the page's parts where modules find them as globals.
export function install(page, storage) {
  globalThis.document = page.document;
  globalThis.location = page.location;
  globalThis.history = page.history;
  globalThis.sessionStorage = storage;
}
