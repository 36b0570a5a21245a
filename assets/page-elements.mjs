// SPDX-License-Identifier: MIT
// The controller's small element helpers. Elements are made one by one and
// text is always set as text, so nothing a server or a person wrote can
// become markup.
import { page } from './state.mjs';

export const byId = (id) => document.getElementById(id);

export function setShown(id, shown) {
  byId(id).hidden = !shown;
}

export const dialogOpen = () => document.querySelector('dialog[open]') !== null;

// What the user reads of a failure: its message, or the failure itself when
// it has none (a rejected shell command gives a bare text).
export function failureText(failure) {
  return typeof failure?.message === 'string' ? failure.message : String(failure);
}

export function setStatus(text) {
  byId('status').textContent = text;
}

export function report(failure) {
  setStatus(failureText(failure));
}

export function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null && text !== '') node.textContent = text;
  if (className) node.className = className;
  return node;
}

// Runs a handler whose failure, thrown or as a rejected promise, goes to the
// status line.
export function reporting(action) {
  return (event) => {
    try {
      Promise.resolve(action(event)).catch(report);
    } catch (failure) {
      report(failure);
    }
  };
}

// Saves what a dialog holds through `save`, its save button disabled
// meanwhile, and answers `{ answer }` with what `save` answered, or null. On
// a failure what the user wrote stays in the open dialog, ready to save
// again, with why it was not saved where the user looks: the page's status
// line lies behind the dialog. A dialog closed meanwhile (Escape, or the end
// of the session) leaves that to `report`.
export async function saveFromDialog({ dialog, field, status, saveButton, report, failureText }, save) {
  saveButton.disabled = true;
  status.textContent = '';
  try {
    return { answer: await save() };
  } catch (failure) {
    if (dialog.open) {
      status.textContent = failureText(failure);
      field.focus();
    } else {
      report(failure);
    }
    return null;
  } finally {
    saveButton.disabled = false;
  }
}

export function button(text, action, className) {
  const node = element('button', text, className);
  node.type = 'button';
  if (action) node.addEventListener('click', reporting(action));
  return node;
}

export function iconButton(icon, label, help, action, className) {
  const node = button('', action, className ? `icon-button ${className}` : 'icon-button');
  node.setAttribute('aria-label', label);
  const glyph = element('span', '', `ui-icon icon-${icon}`);
  glyph.setAttribute('aria-hidden', 'true');
  page.tooltipId += 1;
  const tip = element('span', help, 'control-tooltip');
  tip.setAttribute('role', 'tooltip');
  tip.id = `control-tip-${page.tooltipId}`;
  node.setAttribute('aria-describedby', tip.id);
  node.append(glyph, tip);
  // Escape hides the tooltip until the pointer or the focus leaves.
  node.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') node.classList.add('tooltip-dismissed');
  });
  const restore = () => node.classList.remove('tooltip-dismissed');
  node.addEventListener('pointerleave', restore);
  node.addEventListener('blur', restore);
  return node;
}

// Focuses the button of `container` whose data attribute `key` holds
// `value`, without scrolling: how the focus survives a redraw.
export function refocus(container, key, value) {
  if (value === undefined) return;
  for (const node of container.querySelectorAll('button')) {
    if (node.dataset[key] === value) {
      node.focus({ preventScroll: true });
      return;
    }
  }
}

// Puts `rows` into `list` in order, moving only what is out of place and
// taking out everything else: rows kept in place are not touched.
export function placeRows(list, rows) {
  const wanted = new Set(rows);
  let next = list.firstChild;
  for (const row of rows) {
    while (next !== null && next !== row && !wanted.has(next)) {
      const gone = next;
      next = next.nextSibling;
      gone.remove();
    }
    if (next === row) next = next.nextSibling;
    else list.insertBefore(row, next);
  }
  while (next !== null) {
    const gone = next;
    next = next.nextSibling;
    gone.remove();
  }
}
