// SPDX-License-Identifier: MIT
// A small, strict HTML reader for the page's own markup: enough of the syntax
// to walk the element tree and read attributes exactly as written. Every
// element but the void ones must be closed explicitly.

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title']);

const ATTRIBUTE = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/gu;

export function parseHtml(source) {
  const root = { tag: '#document', attrs: new Map(), children: [], parent: null };
  let current = root;
  let at = 0;
  const text = (value) => {
    if (value !== '') current.children.push({ tag: '#text', text: value, parent: current });
  };
  while (at < source.length) {
    const open = source.indexOf('<', at);
    if (open === -1) {
      text(source.slice(at));
      break;
    }
    text(source.slice(at, open));
    if (source.startsWith('<!--', open)) {
      const close = source.indexOf('-->', open + 4);
      if (close === -1) throw new Error(`unclosed comment at ${open}`);
      at = close + 3;
      continue;
    }
    if (source.startsWith('<!', open)) {
      at = source.indexOf('>', open) + 1;
      continue;
    }
    const close = source.indexOf('>', open);
    if (close === -1) throw new Error(`unclosed tag at ${open}`);
    const inside = source.slice(open + 1, close);
    at = close + 1;
    if (inside.startsWith('/')) {
      const tag = inside.slice(1).trim().toLowerCase();
      // The page closes every element it opens, so any mismatch is a fault.
      if (current.tag !== tag) throw new Error(`</${tag}> at ${open} closes <${current.tag}>`);
      current = current.parent;
      continue;
    }
    const name = /^[a-zA-Z][a-zA-Z0-9-]*/u.exec(inside);
    if (!name) throw new Error(`bad tag at ${open}`);
    const tag = name[0].toLowerCase();
    const attrs = new Map();
    const duplicates = [];
    for (const match of inside.slice(name[0].length).matchAll(ATTRIBUTE)) {
      const key = match[1].toLowerCase();
      if (attrs.has(key)) duplicates.push(key);
      attrs.set(key, match[2] ?? match[3] ?? match[4] ?? '');
    }
    const node = { tag, attrs, children: [], parent: current, duplicates, offset: open };
    current.children.push(node);
    if (VOID.has(tag)) continue;
    if (RAW_TEXT.has(tag)) {
      const end = source.toLowerCase().indexOf(`</${tag}`, at);
      if (end === -1) throw new Error(`unclosed <${tag}> at ${open}`);
      if (end > at) node.children.push({ tag: '#text', text: source.slice(at, end), parent: node });
      at = source.indexOf('>', end) + 1;
      continue;
    }
    current = node;
  }
  if (current !== root) throw new Error(`unclosed <${current.tag}>`);
  return root;
}

export function* walk(node) {
  for (const child of node.children ?? []) {
    if (child.tag === '#text') continue;
    yield child;
    yield* walk(child);
  }
}

export const elements = (node) => node.children.filter((child) => child.tag !== '#text');

export function textOf(node) {
  if (node.tag === '#text') return node.text;
  return node.children.map(textOf).join('');
}

// Text as a reader sees it: runs of white space collapsed.
export const shownText = (node) => textOf(node).replace(/\s+/gu, ' ').trim();

export function ancestors(node) {
  const list = [];
  for (let up = node.parent; up; up = up.parent) list.push(up);
  return list;
}
