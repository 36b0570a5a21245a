// SPDX-License-Identifier: MIT
// The landing page of the browser version: its markup, links and texts, and
// in Chromium its layout at each width under the page policy.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { chromiumOnTheFrontEnd, withoutController } from './support/browser.mjs';
import { elements, parseHtml, shownText, textOf, walk } from './support/html.mjs';

const source = await readFile(new URL('../../assets/landing.html', import.meta.url), 'utf8');
const all = [...walk(parseHtml(source))];
const html = all.find((node) => node.tag === 'html');
const [head, body] = elements(html);
const byClass = (name) => all.filter((node) => (node.attrs.get('class') ?? '').split(' ').includes(name));
const one = (name) => {
  const found = byClass(name);
  assert.equal(found.length, 1, `one .${name}`);
  return found[0];
};

describe('markup', () => {
  test('UTF-8 text with LF line ends, in English, nothing inline', () => {
    assert.match(source, /^<!doctype html>\n/iu);
    assert.doesNotMatch(source, /\r/u);
    assert.equal(html.attrs.get('lang'), 'en');
    for (const node of all) {
      assert.ok(!node.attrs.has('style'), `no style attribute on <${node.tag}>`);
      for (const name of node.attrs.keys()) assert.doesNotMatch(name, /^on/u);
    }
    assert.equal(all.filter((node) => node.tag === 'style').length, 0);
    const scripts = all.filter((node) => node.tag === 'script');
    assert.deepEqual(scripts.map((node) => [Object.fromEntries(node.attrs), textOf(node)]), [[{ src: '/theme.js' }, '']], 'the theme script is the only one');
  });

  test('the head, in order', () => {
    assert.deepEqual(elements(head).map((node) => [node.tag, Object.fromEntries(node.attrs)]), [
      ['meta', { charset: 'utf-8' }],
      ['meta', { name: 'viewport', content: 'width=device-width,initial-scale=1' }],
      ['meta', { name: 'color-scheme', content: 'light dark' }],
      ['title', {}],
      ['link', { rel: 'icon', href: '/art/satin/logo.png', type: 'image/png' }],
      ['link', { rel: 'apple-touch-icon', href: '/art/satin/logo.png' }],
      ['script', { src: '/theme.js' }],
      ['link', { rel: 'stylesheet', href: '/app.css' }],
    ]);
    assert.equal(textOf(elements(head)[3]), 'Quorvale Chat');
  });

  test('the body: header, backdrop, copy and art, footer', () => {
    assert.equal(body.attrs.get('class'), 'landing');
    assert.deepEqual(elements(body).map((node) => [node.tag, node.attrs.get('class') ?? null]), [
      ['header', 'landing-header'], ['div', 'brand-backdrop'], ['main', null], ['footer', 'company-footer'],
    ]);
    const backdrop = one('brand-backdrop');
    assert.equal(backdrop.attrs.get('aria-hidden'), 'true');
    assert.deepEqual(elements(backdrop).map((node) => [node.tag, node.attrs.get('class'), textOf(node)]),
      [['div', 'stars', ''], ['div', 'eclipse-halo', ''], ['div', 'eclipse-disc', '']]);
    const main = elements(body)[2];
    assert.deepEqual(elements(main).map((node) => node.attrs.get('class')), ['landing-copy', 'landing-art']);
  });

  test('the brand link and the theme control', () => {
    const brand = one('brand');
    assert.deepEqual(Object.fromEntries(brand.attrs), { class: 'brand', href: '/', 'aria-label': 'Quorvale Chat' });
    const [logo, name] = elements(brand);
    assert.deepEqual(Object.fromEntries(logo.attrs), { src: '/art/satin/logo.webp', alt: '', width: '40', height: '40' });
    assert.equal(shownText(name), 'Quorvale ChatSomething missing? Fix it.');
    assert.equal(elements(name)[0].tag, 'small');
    const control = one('theme-control');
    assert.equal(control.tag, 'label');
    const [icon, select] = elements(control);
    assert.deepEqual(Object.fromEntries(icon.attrs),
      { class: 'art-icon', src: '/art/satin/eclipse.webp', alt: '', width: '64', height: '64', decoding: 'async' });
    assert.ok(select.attrs.has('data-theme-select'));
    assert.equal(select.attrs.get('aria-label'), 'Theme');
    assert.deepEqual(elements(select).map((option) => [option.attrs.get('value'), textOf(option)]),
      [['system', 'System'], ['light', 'Light'], ['dark', 'Dark']]);
    assert.equal(shownText(control).startsWith('Theme '), true);
  });

  test('the copy, the sign-in link, the art and the footer link', () => {
    const copy = one('landing-copy');
    const [eyebrow, heading, paragraph, signIn] = elements(copy);
    assert.deepEqual([eyebrow.tag, eyebrow.attrs.get('class'), textOf(eyebrow)], ['span', 'eyebrow', 'Quorvale Chat']);
    assert.equal(heading.tag, 'h1');
    assert.deepEqual(heading.children.map((node) => node.tag === '#text' ? node.text : node.tag), ['A place for', 'br', 'our conversations.']);
    assert.equal(paragraph.tag, 'p');
    assert.deepEqual(paragraph.children.map((node) => node.tag === '#text' ? node.text : node.tag),
      ['A quick hello. A shared idea. A conversation that matters.', 'br', 'Sign in with your Quorvale account.']);
    assert.deepEqual([signIn.tag, signIn.attrs.get('class'), signIn.attrs.get('href')], ['a', 'primary sign-in', '/']);
    const arrow = elements(signIn)[0];
    assert.deepEqual([signIn.children[0].text, arrow.tag, arrow.attrs.get('aria-hidden'), textOf(arrow)], ['Sign in ', 'span', 'true', '↗']);
    const art = one('landing-art');
    assert.deepEqual(Object.fromEntries(art.attrs),
      { class: 'landing-art', src: '/art/satin/hero.webp', width: '768', height: '768', alt: '', decoding: 'async' });
    const links = elements(one('company-footer'));
    assert.deepEqual(links.map((link) => [link.tag, link.attrs.get('href'), textOf(link)]), [['a', 'https://quorvale.com/', 'QUORVALE']]);
  });
});

describe('in Chromium', () => {
  const env = chromiumOnTheFrontEnd();

  async function withLanding(width, body) {
    const context = await env.browser.newContext({ viewport: { width, height: 900 } });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    const failed = [];
    page.on('response', (response) => { if (response.status() !== 200) failed.push(response.url()); });
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (event) => window.__violations.push(event.violatedDirective));
    });
    try {
      const answer = await page.goto(`${env.site.origin}/landing.html`, { waitUntil: 'load' });
      assert.equal(answer.headers()['content-security-policy'], env.site.policy);
      await page.evaluate(() => document.fonts.ready);
      await body(page);
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(problems, []);
      assert.deepEqual(failed, []);
    } finally {
      await context.close();
    }
  }

  const layout = (page) => page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      copy: box('.landing-copy'), art: box('.landing-art'), header: box('.landing-header'),
      padding: [style('body').paddingLeft, style('body').paddingRight],
      sideways: document.documentElement.scrollWidth > innerWidth,
      heading: [style('.landing-copy h1').fontFamily.split(',')[0], style('.landing-copy h1').lineHeight],
      headingFont: document.fonts.check(`340 ${style('.landing-copy h1').fontSize} Fraunces`),
      paragraph: style('.landing-copy p').fontSize,
      backdrop: [style('.brand-backdrop').position, style('.brand-backdrop').zIndex, style('.brand-backdrop').pointerEvents],
      signIn: [style('.sign-in').display, style('.sign-in').borderRadius, style('.sign-in').textDecorationLine, style('.sign-in').backgroundImage.startsWith('linear-gradient')],
    };
  });

  test('wide: copy and art side by side; the backdrop stays behind the content', () => withLanding(1280, async (page) => {
    const got = await layout(page);
    assert.ok(got.art.left >= got.copy.right, 'the art stands right of the copy');
    assert.ok(got.art.width <= 560);
    assert.deepEqual(got.padding.map(parseFloat).map(Math.round), [90, 90], '7vw at each side');
    assert.equal(got.sideways, false);
    assert.deepEqual(got.heading, ['Fraunces', `${Math.min(68, Math.max(38, 0.048 * 1280)) * 1.08}px`]);
    assert.equal(got.headingFont, true, 'the display font is in use');
    assert.equal(got.paragraph, '17px');
    assert.deepEqual(got.backdrop, ['fixed', '-1', 'none']);
    assert.deepEqual(got.signIn, ['inline-flex', '999px', 'none', true]);
    // The heading is what a pointer over it finds, not the backdrop.
    const hit = await page.evaluate(() => {
      const h1 = document.querySelector('.landing-copy h1').getBoundingClientRect();
      return document.elementFromPoint(h1.left + 10, h1.top + h1.height / 2)?.tagName;
    });
    assert.equal(hit, 'H1');
  }));

  test('at 800px the art moves under the copy', () => withLanding(800, async (page) => {
    const got = await layout(page);
    assert.ok(got.art.top >= got.copy.bottom, 'the art stands under the copy');
    assert.equal(Math.round(got.art.width), Math.min(380, 0.8 * 800));
    assert.equal(got.sideways, false);
  }));

  test('at 560px the side margins are 24px and nothing scrolls sideways', () => withLanding(560, async (page) => {
    const got = await layout(page);
    assert.deepEqual(got.padding, ['24px', '24px']);
    assert.equal(got.paragraph, '15px');
    assert.equal(got.sideways, false);
  }));

  test('at 360px the theme control wraps to the right and the page still fits', () => withLanding(360, async (page) => {
    const got = await layout(page);
    assert.equal(got.sideways, false);
    const control = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('.landing-header .theme-control'));
      return [style.flexWrap, style.justifyContent, style.rowGap];
    });
    assert.deepEqual(control, ['wrap', 'flex-end', '4px']);
  }));

  test('only the theme control reacts to input; the links are plain navigations', () => withLanding(1280, async (page) => {
    const links = await page.evaluate(() => [...document.querySelectorAll('a')].map((a) => [a.className, a.getAttribute('href'), a.textContent.replace(/\s+/gu, ' ').trim()]));
    assert.deepEqual(links, [
      ['brand', '/', 'Quorvale ChatSomething missing? Fix it.'],
      ['primary sign-in', '/', 'Sign in ↗'],
      ['', 'https://quorvale.com/', 'QUORVALE'],
    ]);
    // Where it leads, not what the application page then does, is checked here.
    await withoutController(page);
    await page.click('.sign-in');
    await page.waitForURL(`${env.site.origin}/`);
    assert.equal(await page.title(), 'Quorvale Chat');
    assert.equal(await page.evaluate(() => document.getElementById('workspace') !== null), true, 'the application page');
  }));
});
