// SPDX-License-Identifier: MIT
// Remembers the light, dark or system theme and applies it. Loaded as a
// classic script in the head, before the style sheet, so the saved choice is
// on the root element at the first paint. It defines no global name.
(() => {
  'use strict';

  const KEY = 'quorvale.chat.theme';
  const CHOICES = ['system', 'light', 'dark'];
  let current = 'system';

  const selects = () => document.querySelectorAll('[data-theme-select]');

  function apply(value) {
    current = CHOICES.includes(value) ? value : 'system';
    document.documentElement.setAttribute('data-theme', current);
    for (const select of selects()) select.value = current;
  }

  let saved = null;
  try {
    saved = localStorage.getItem(KEY);
  } catch {
    // Storage disabled or refused: the page starts on the system theme.
  }
  apply(saved);

  // Another page of this origin chose, removed or cleared the preference;
  // a page never hears its own writes, and never writes this back.
  window.addEventListener('storage', (event) => {
    if (event.key === KEY || event.key === null) apply(event.newValue);
  });

  document.addEventListener('DOMContentLoaded', () => {
    apply(current);
    for (const select of selects()) {
      select.addEventListener('change', () => {
        apply(select.value);
        try {
          localStorage.setItem(KEY, current);
        } catch {
          // Not stored: the choice still holds for this page.
        }
      });
    }
  });
})();
