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
  }

  click() {
    return this.onclick?.({ type: 'click', target: this });
  }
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
