// SPDX-License-Identifier: MIT
// The page's one road to the chat server and to the shell. In the desktop the
// page may connect to nothing but the shell, so every call becomes the shell's
// `request` command; in a browser it is a plain same-origin fetch. Every other
// call of the page to the shell, and every event it listens for, goes through
// here as well, by the names of the program's own table.
import { COMMANDS, EVENTS } from './page-commands.mjs';

export { EVENTS };

// The shell injects its bridge before any page script runs, so this never
// changes during the life of the page.
export const native = Boolean(globalThis.__SHELL__);

// Only a literal lower-case web scheme at the start of the written address
// goes to the system browser; everything else keeps its normal course, where
// the shell's navigation policy has the last word.
const WEB_LINK = /^https?:/u;

// Runs a shell command. A failure arrives as the command's bare failure text.
export function invoke(name, args) {
  return globalThis.__SHELL__.core.invoke(name, args);
}

// One function for each of the program's commands, taking the values of its
// argument keys in the order the table lists them: `commands.viewing(id)`
// sends {"conversation": id}. Desktop only, as `invoke`.
export const commands = Object.freeze(Object.fromEntries(Object.values(COMMANDS).map((command) => [
  command.name,
  (...values) => invoke(command.name, Object.fromEntries(command.args.map(({ key }, at) => [key, values[at]]))),
])));

const DECLARED_EVENTS = new Set(Object.values(EVENTS));

// Listens for one of the program's events (`EVENTS`); answers a promise of
// the function that stops listening. A name the program never sends is
// refused, so that a misspelt one cannot wait in silence. Desktop only.
export function listen(event, handler) {
  if (!DECLARED_EVENTS.has(event)) return Promise.reject(new Error(`The program sends no event ${event}.`));
  return globalThis.__SHELL__.event.listen(event, handler);
}

export async function request(path, options = {}) {
  if (!native) return fetch(path, options);
  const { method, headers, body } = options;
  const answer = await commands.request(
    path,
    method || 'GET',
    body === undefined || body === '' ? null : body,
    headers ?? {},
  );
  // A 304 has no body by definition. Statuses that may not carry one (204,
  // 205) make the constructor throw: the page expects JSON from every other
  // status, so such an answer is a failure rather than an empty success.
  return new Response(answer.status === 304 ? null : answer.body, {
    status: answer.status,
    headers: answer.headers ?? {},
  });
}

// The shell opens the system browser and answers once the sign-in has ended;
// the reloaded page then finds the session.
export async function desktopSignIn() {
  await commands.login();
  location.reload();
}

function nearestLink(node) {
  for (let current = node; current; current = current.parentNode) {
    if (current.nodeType === 1 && current.localName === 'a') return current;
  }
  return null;
}

function resolved(href) {
  try {
    return new URL(href, document.baseURI).href;
  } catch {
    return href;
  }
}

function openWebLinksOutside(event) {
  const link = nearestLink(event.target);
  if (!link) return;
  const href = link.getAttribute('href') ?? '';
  if (!WEB_LINK.test(href)) return;
  event.preventDefault();
  // The shell refuses what it will not open; nothing is shown for that.
  try {
    Promise.resolve(commands.open_link(resolved(href))).catch(() => {});
  } catch {
    // A bridge that fails at once is refused the same way.
  }
}

// A middle click opens a link in a new window in a browser; the web view
// fires it as `auxclick`, never as `click`, so it is caught there too. Other
// buttons (the context menu's) are left alone.
function openMiddleClickedLinksOutside(event) {
  if (event.button === 1) openWebLinksOutside(event);
}

if (native) {
  document.addEventListener('click', openWebLinksOutside);
  document.addEventListener('auxclick', openMiddleClickedLinksOutside);
}
