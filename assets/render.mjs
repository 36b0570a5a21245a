// SPDX-License-Identifier: MIT
// Presentation rules of the page as pure functions: no page, storage or network.

// A link candidate starts with a lower-case web scheme and runs up to white
// space or an angle bracket; the split keeps the text between the runs.
const LINK_RUN = /(https?:\/\/[^\s<>]+)/u;
// A piece that the cut left whole may still start with a scheme in another
// case (a message that is nothing but such an address). Only its leading run
// may become a link: a link never spans white space, so the words after it
// stay text of their own.
const LEADING_RUN = /^https?:\/\/[^\s<>]+/iu;

// Distance from the end, in CSS pixels, within which the timeline still
// counts as scrolled to the bottom.
const BOTTOM_SLACK = 60;

// The normalised address of a web link, or null when it is none: only http
// and https, and never an address that carries credentials, which would let
// a message disguise where a click really goes.
function linkTarget(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username !== '' || url.password !== '') return null;
  return url.href;
}

// Cuts a message text into plain pieces {text} and link pieces {text, href};
// joining the texts gives back the message unchanged.
export function segments(text) {
  const result = [];
  let rest = String(text);
  // A piece can start with a scheme in another case only at the very start
  // of the text: every other piece follows a run, which ends at white space
  // or an angle bracket. Its run is taken from the whole text, so that a
  // lower-case address inside it (a query that names another address) does
  // not cut it in two.
  const leading = LEADING_RUN.exec(rest)?.[0];
  const leadingHref = leading === undefined || LINK_RUN.exec(rest)?.index === 0 ? null : linkTarget(leading);
  if (leadingHref !== null) {
    result.push({ text: leading, href: leadingHref });
    rest = rest.slice(leading.length);
  }
  for (const piece of rest.split(LINK_RUN)) {
    if (piece === '') continue;
    const run = LEADING_RUN.exec(piece)?.[0];
    const href = run === undefined ? null : linkTarget(run);
    if (href === null) {
      result.push({ text: piece });
      continue;
    }
    result.push({ text: run, href });
    if (run.length < piece.length) result.push({ text: piece.slice(run.length) });
  }
  return result;
}

export function atBottom(scrollHeight, scrollTop, clientHeight) {
  return scrollHeight - scrollTop - clientHeight < BOTTOM_SLACK;
}

export function canMarkRead({ hidden, searching, bottom, latest }) {
  return hidden === false && searching === false && bottom === true && latest > 0;
}

// Enter sends; Shift+Enter is a line break, and an Enter that confirms an
// input-method composition belongs to the composition.
export function shouldSend({ key, shiftKey, isComposing }) {
  return key === 'Enter' && !shiftKey && !isComposing;
}
