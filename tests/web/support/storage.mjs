// SPDX-License-Identifier: MIT
// In-memory stand-in for the web platform's local storage, with switches for
// the failures a browser can give (disabled, refused, full).
export class FakeStorage {
  constructor() {
    this.items = new Map();
    this.failReads = false;
    this.failWrites = false;
  }

  getItem(key) {
    if (this.failReads) throw new DOMException('The operation is insecure.', 'SecurityError');
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    if (this.failWrites) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.items.set(key, String(value));
  }

  removeItem(key) {
    if (this.failWrites) throw new DOMException('The operation is insecure.', 'SecurityError');
    this.items.delete(key);
  }
}
