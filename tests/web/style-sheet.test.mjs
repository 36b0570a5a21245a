// SPDX-License-Identifier: MIT
// The style sheet in Chromium: computed layout at each window size, both
// themes' colours, the user's preferences (forced colours, reduced motion)
// and the states that scripts switch with classes and attributes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromiumOnTheFrontEnd, withoutController } from './support/browser.mjs';
import { blankTexts } from './support/glyphs.mjs';
import { stage } from './support/stage.mjs';
import { REACTIONS } from '../../assets/state.mjs';


const env = chromiumOnTheFrontEnd();

async function openPage({ width = 1280, height = 800, screen = 'conversation', media = {} } = {}) {
  const context = await env.browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await withoutController(page);
  if (Object.keys(media).length) await page.emulateMedia(media);
  await page.goto(`${env.site.origin}/`, { waitUntil: 'load' });
  if (screen) await page.evaluate(stage, screen);
  return { context, page };
}

async function withPage(options, body) {
  const { context, page } = await openPage(options);
  try {
    return await body(page);
  } finally {
    await context.close();
  }
}

// Box and chosen computed values of the first element matching each selector.
function measure(page, queries) {
  return page.evaluate((wanted) => Object.fromEntries(Object.entries(wanted).map(([key, [selector, ...props]]) => {
    const node = document.querySelector(selector);
    if (!node) return [key, null];
    const box = node.getBoundingClientRect();
    const style = getComputedStyle(node);
    const values = Object.fromEntries(props.map((prop) => [prop, style.getPropertyValue(prop)]));
    return [key, { x: box.x, y: box.y, width: box.width, height: box.height, right: box.right, bottom: box.bottom, ...values }];
  })), queries);
}

const LAYOUT_QUERIES = {
  rail: ['#rail', 'display', 'position', 'padding'],
  menu: ['#menu', 'display'],
  header: ['.chat-header', 'padding', 'justify-content', 'flex-wrap'],
  heading: ['.conversation-heading'],
  tools: ['.header-tools', 'justify-content', 'gap'],
  hint: ['.composer-footer > span:first-child', 'display'],
  counter: ['#character-count', 'flex-grow'],
  composer: ['#composer', 'margin'],
  timeline: ['#timeline', 'padding'],
  message: ['.message:not(.own)', 'max-width', 'gap'],
  headerAvatar: ['#peer-avatar', 'display'],
  brandName: ['#rail .brand span', 'font-size'],
  avatar: ['.message .avatar', 'width'],
  rowAvatar: ['.conversation .avatar', 'width'],
  actions: ['.message-actions', 'opacity'],
  themeWord: ['.chat-header .theme-control', 'font-size'],
  themeSelect: ['.chat-header .theme-control select', 'font-size'],
};

// What each window width must show; a missing value is not checked there.
const BREAKPOINTS = [
  { width: 1280, rail: 300, drawer: false, menu: 'none', toolsOwnLine: false, header: '22px 30px', hint: 'block',
    message: '85%', timeline: '20px 32px', composer: '12px 32px 26px', brand: '18px', avatar: '36px', actions: '0.7' },
  { width: 1101, rail: 300, menu: 'none', toolsOwnLine: false, header: '22px 30px', hint: 'block' },
  { width: 1100, rail: 300, menu: 'none', toolsOwnLine: true, header: '20px 24px', hint: 'block', message: '85%' },
  { width: 801, rail: 300, menu: 'none', toolsOwnLine: true, header: '20px 24px', hint: 'block', counterGrows: '0', brand: '18px' },
  { width: 800, rail: 240, menu: 'none', toolsOwnLine: true, header: '16px 18px', hint: 'none', counterGrows: '1',
    message: '100%', timeline: '12px 18px', composer: '10px 18px 18px', brand: '16px', railPadding: '20px 14px' },
  { width: 561, rail: 240, menu: 'none', header: '16px 18px', hint: 'none', avatar: '36px', headerAvatar: 'flex' },
  { width: 560, rail: null, menu: 'block', header: '12px 14px', hint: 'none', timeline: '10px 14px', composer: '8px 12px 12px',
    avatar: '28px', headerAvatar: 'none', actions: '1', themeWord: '0px' },
  { width: 420, rail: null, menu: 'block', header: '12px 14px', hint: 'none', avatar: '28px' },
];

describe('layout at each window width', () => {
  for (const expected of BREAKPOINTS) {
    test(`${expected.width}px wide`, () => withPage({ width: expected.width }, async (page) => {
      const got = await measure(page, LAYOUT_QUERIES);
      if (expected.rail === null) {
        assert.equal(got.rail.display, 'none', 'the rail is hidden');
      } else {
        assert.equal(got.rail.display, 'flex');
        assert.equal(got.rail.position, 'static', 'a column, not a drawer');
        assert.equal(got.rail.width, expected.rail, 'rail column width');
        assert.equal(got.rail.x, 0);
      }
      assert.equal(got.menu.display, expected.menu, 'menu button');
      assert.equal(got.header.padding, expected.header, 'header padding');
      assert.equal(got.hint.display, expected.hint, 'composer hint');
      if (expected.toolsOwnLine !== undefined) {
        const ownLine = got.tools.y >= got.heading.bottom;
        assert.equal(ownLine, expected.toolsOwnLine, 'header tools on a line of their own');
        if (ownLine) {
          assert.equal(got.tools['justify-content'], 'flex-end');
          assert.equal(got.tools.gap, '8px');
        } else {
          assert.equal(got.tools.gap, '18px');
        }
      }
      if (expected.counterGrows) assert.equal(got.counter['flex-grow'], expected.counterGrows, 'counter takes the free width');
      if (expected.message) assert.equal(got.message['max-width'], expected.message);
      if (expected.timeline) assert.equal(got.timeline.padding, expected.timeline);
      if (expected.composer) assert.equal(got.composer.margin, expected.composer);
      if (expected.brand) assert.equal(got.brandName['font-size'], expected.brand);
      if (expected.railPadding) assert.equal(got.rail.padding, expected.railPadding);
      if (expected.avatar) assert.equal(got.avatar.width, expected.avatar);
      assert.equal(got.rowAvatar.width, '40px', 'inbox avatars stay 40px');
      if (expected.headerAvatar) assert.equal(got.headerAvatar.display, expected.headerAvatar);
      if (expected.actions) assert.equal(got.actions.opacity, expected.actions);
      if (expected.themeWord) {
        assert.equal(got.themeWord['font-size'], expected.themeWord, 'the word "Theme" takes no room');
        assert.equal(got.themeSelect['font-size'], '12px', 'the select keeps its size');
      }
    }));
  }

  test('at 560px the rail is a 264px drawer only while it carries open; above, open changes nothing', async () => {
    await withPage({ width: 560, height: 800 }, async (page) => {
      await page.evaluate(() => document.getElementById('rail').classList.add('open'));
      const { rail, footer } = await measure(page, {
        rail: ['#rail', 'display', 'position', 'z-index', 'box-shadow'],
        footer: ['.company-footer'],
      });
      assert.equal(rail.display, 'flex');
      assert.equal(rail.position, 'fixed');
      assert.deepEqual([rail.x, rail.y, rail.width], [0, 130, 264]);
      assert.equal(rail.bottom, footer.y, 'down to the top of the footer');
      assert.equal(rail['z-index'], '10');
      assert.equal(await page.isVisible('#menu'), true);
      // The footer stays above the drawer.
      assert.equal(await page.evaluate(() => document.elementFromPoint(100, innerHeight - 10).closest('footer') !== null), true);
    });
    await withPage({ width: 561, height: 800 }, async (page) => {
      await page.evaluate(() => document.getElementById('rail').classList.add('open'));
      const { rail } = await measure(page, { rail: ['#rail', 'position'] });
      assert.deepEqual([rail.position, rail.width, rail.y], ['static', 240, 0]);
    });
  });

  test('the workspace and the chat pane end at the footer', () => withPage({ width: 1280, height: 800 }, async (page) => {
    const got = await measure(page, { workspace: ['#workspace'], footer: ['.company-footer', 'height', 'position'], composer: ['#composer'] });
    assert.equal(got.footer.height, '36px');
    assert.equal(got.footer.position, 'fixed');
    assert.equal(got.workspace.height, 800 - 36);
    assert.ok(got.composer.bottom <= got.footer.y, 'the composer stands above the footer');
  }));

  test('the language of the page does not scroll sideways at the narrowest window', () => withPage({ width: 420, height: 640 }, async (page) => {
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
  }));
});

describe('short windows', () => {
  // The welcome illustration's width: min(340px, 60vw, 43dvh), or
  // min(240px, 60vw, 36dvh) when the window is at most 600px high or 560 wide.
  const CASES = [
    { width: 1280, height: 800, art: Math.min(340, 0.6 * 1280, 0.43 * 800), below: '28px', padding: '48px 24px' },
    { width: 1280, height: 601, art: Math.min(340, 0.6 * 1280, 0.43 * 601), below: '28px', padding: '48px 24px' },
    { width: 1280, height: 600, art: Math.min(240, 0.6 * 1280, 0.36 * 600), below: '20px', padding: '20px' },
    { width: 500, height: 900, art: Math.min(240, 0.6 * 500, 0.36 * 900), below: '20px', padding: '20px' },
  ];
  for (const c of CASES) {
    test(`${c.width}x${c.height}`, () => withPage({ width: c.width, height: c.height, screen: 'welcome' }, async (page) => {
      await page.waitForFunction(() => document.querySelector('.inbox-art').complete);
      const got = await measure(page, { art: ['.inbox-art', 'margin-bottom'], welcome: ['#welcome', 'padding'] });
      assert.ok(Math.abs(got.art.width - c.art) < 0.5, `art ${got.art.width} wide, expected ${c.art}`);
      assert.ok(Math.abs(got.art.height - got.art.width) < 0.5, 'height in proportion');
      assert.equal(got.art['margin-bottom'], c.below);
      assert.equal(got.welcome.padding, c.padding);
    }));
  }
});

describe('themes', () => {
  // Key colours of each theme: page, raised surfaces, rail, text, accent and notice.
  const LIGHT = { bg: 'rgb(250, 248, 243)', raise: 'rgb(255, 255, 255)', rail: 'rgb(242, 238, 230)', fg: 'rgb(38, 31, 24)',
    accent: 'rgb(136, 81, 9)', notice: 'rgb(255, 240, 205)', noticeFg: 'rgb(103, 69, 8)', scheme: 'light' };
  const DARK = { bg: 'rgb(6, 5, 5)', raise: 'rgb(13, 10, 8)', rail: 'rgb(13, 10, 8)', fg: 'rgb(237, 232, 224)',
    accent: 'rgb(245, 197, 24)', notice: 'rgb(51, 37, 18)', noticeFg: 'rgb(250, 217, 97)', scheme: 'dark' };

  async function colours(page) {
    return page.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      document.getElementById('status').textContent = 'Reconnecting to the chat server.';
      return {
        bg: style('body').backgroundColor === 'rgba(0, 0, 0, 0)' ? style('html').backgroundColor : style('body').backgroundColor,
        raise: style('#composer').backgroundColor,
        rail: style('#rail').backgroundColor,
        fg: style('body').color,
        accent: style('.eyebrow').color,
        notice: style('#status').backgroundColor,
        noticeFg: style('#status').color,
        scheme: style('html').colorScheme === 'light dark' ? matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light' : style('html').colorScheme,
      };
    });
  }

  const CASES = [
    { theme: 'light', os: 'dark', want: LIGHT },
    { theme: 'dark', os: 'light', want: DARK },
    { theme: 'system', os: 'light', want: LIGHT },
    { theme: 'system', os: 'dark', want: DARK },
  ];
  for (const c of CASES) {
    test(`data-theme ${c.theme} with the system in ${c.os}`, () => withPage({ media: { colorScheme: c.os } }, async (page) => {
      await page.evaluate((theme) => document.documentElement.setAttribute('data-theme', theme), c.theme);
      assert.deepEqual(await colours(page), c.want);
    }));
  }

  test('with system the page follows the operating system at once; a forced theme does not', () => withPage({ media: { colorScheme: 'light' } }, async (page) => {
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'system'));
    assert.equal((await colours(page)).bg, LIGHT.bg);
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal((await colours(page)).bg, DARK.bg);
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    assert.equal((await colours(page)).bg, LIGHT.bg);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    assert.equal((await colours(page)).bg, DARK.bg);
  }));

  test('gold stays gold in both themes, and "New message" is not gold', async () => {
    for (const theme of ['light', 'dark']) {
      await withPage({ screen: 'welcome' }, async (page) => {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        const got = await page.evaluate(() => {
          const style = (selector) => getComputedStyle(document.querySelector(selector));
          return {
            welcome: style('#welcome-message').backgroundImage,
            welcomeText: style('#welcome-message').color,
            newMessage: style('#new-message').backgroundImage,
            newMessageBg: style('#new-message').backgroundColor,
            composerBg: style('#composer').backgroundColor,
            badge: [style('.badge').color, style('.badge').backgroundColor],
          };
        });
        assert.equal(got.welcome, 'linear-gradient(135deg, rgb(250, 217, 97), rgb(245, 197, 24) 45%, rgb(245, 130, 31))', theme);
        assert.equal(got.welcomeText, 'rgb(20, 10, 0)');
        assert.equal(got.newMessage, 'none');
        assert.equal(got.newMessageBg, got.composerBg, 'on the raised surface');
        assert.deepEqual(got.badge, ['rgb(20, 10, 0)', 'rgb(250, 217, 97)']);
      });
    }
  });
});

describe('states that scripts switch', () => {
  test('hidden wins over the display of boxes the sheet lays out', () => withPage({ screen: null }, async (page) => {
    assert.equal(await page.isVisible('#boot'), true);
    const displays = await page.evaluate(() => {
      for (const id of ['boot', 'welcome', 'composer', 'workspace']) document.getElementById(id).hidden = true;
      document.getElementById('workspace').hidden = false;
      return ['boot', 'welcome', 'composer'].map((id) => getComputedStyle(document.getElementById(id)).display);
    });
    assert.deepEqual(displays, ['none', 'none', 'none']);
  }));

  test('before any script runs, only "Loading…" and the footer link are visible', () => withPage({ screen: null }, async (page) => {
    const visible = await page.evaluate(() => {
      const seen = new Set();
      for (let y = 5; y < innerHeight; y += 10) {
        for (let x = 5; x < innerWidth; x += 10) {
          const node = document.elementFromPoint(x, y);
          if (node && node.textContent.trim()) seen.add(node.textContent.trim());
        }
      }
      return [...seen].sort();
    });
    assert.deepEqual(visible, ['Loading…', 'QUORVALE']);
  }));

  // Start-up shows the workspace behind the boot screen before it knows the
  // conversation to open: the welcome panel, which it replaces, is not laid
  // out nor its illustration fetched meanwhile; once the boot screen goes,
  // a workspace without a conversation shows it.
  test('behind the boot screen the welcome panel is not drawn, and shows once the boot screen goes', () => withPage({ screen: null }, async (page) => {
    const hero = new URL('/art/satin/hero.webp', env.site.origin).href;
    const welcome = () => page.evaluate((url) => ({
      boxes: document.getElementById('welcome').getClientRects().length,
      fetched: performance.getEntriesByName(url).length > 0,
    }), hero);
    await page.evaluate(() => { document.getElementById('workspace').hidden = false; });
    // Two frames, in which a panel laid out would load its lazy illustration.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepEqual(await welcome(), { boxes: 0, fetched: false });
    await page.evaluate(() => { document.getElementById('boot').hidden = true; });
    await page.waitForFunction((url) => performance.getEntriesByName(url).length > 0, hero);
    assert.deepEqual(await welcome(), { boxes: 1, fetched: true });
  }));

  test('the status line takes no room while empty and shows the signal mark with text', () => withPage({}, async (page) => {
    const empty = await measure(page, { status: ['#status', 'display'] });
    assert.equal(empty.status.display, 'none');
    await page.evaluate(() => { document.getElementById('status').textContent = 'Unable to connect securely. Please try again.'; });
    const got = await page.evaluate(() => {
      const status = document.getElementById('status');
      const mark = getComputedStyle(status, '::before');
      return { display: getComputedStyle(status).display, height: status.getBoundingClientRect().height,
        mark: [mark.width, mark.height, mark.backgroundImage.replace(/^url\("[^"]*?(\/art\/[^"]+)"\)$/u, '$1'), mark.borderRadius],
        gap: getComputedStyle(status).columnGap };
    });
    assert.equal(got.display, 'flex');
    assert.ok(got.height >= 30 + 24, `status line ${got.height}px high`);
    assert.deepEqual(got.mark, ['30px', '30px', '/art/satin/signal.webp', '8px']);
    assert.equal(got.gap, '12px');
  }));

  test('a dialog\'s status takes no room while empty and shows under its button, inside the dialog', async () => {
    const look = (page) => page.evaluate(() => {
      const dialog = document.getElementById('edit-dialog');
      const status = document.getElementById('edit-status');
      const button = dialog.querySelector('button[type="submit"]').getBoundingClientRect();
      const box = status.getBoundingClientRect();
      const style = getComputedStyle(status);
      const hit = box.height ? document.elementFromPoint(box.x + 4, box.y + box.height / 2) : null;
      return { dialog: dialog.getBoundingClientRect().height, display: style.display, below: box.top - button.bottom,
        seen: hit === status, size: style.fontSize, accent: style.color === getComputedStyle(document.getElementById('invite-status')).color };
    });
    const empty = await withPage({ screen: 'edit-dialog' }, look);
    assert.equal(empty.display, 'none');
    const failed = await withPage({ screen: 'edit-failed' }, look);
    assert.deepEqual({ ...failed, dialog: undefined }, { dialog: undefined, display: 'block', below: 16, seen: true, size: '13px', accent: true });
    assert.ok(failed.dialog > empty.dialog, 'the dialog grows to hold it');
    await withPage({ screen: 'demo' }, async (page) => {
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('demo-status')).display), 'none');
    });
  });

  test('own messages stand at the right with the avatar beside them; sharp corners point at the author', () => withPage({}, async (page) => {
    const got = await page.evaluate(() => {
      const timeline = document.getElementById('timeline');
      const [other, own] = [document.querySelector('.message:not(.own)'), document.querySelector('.message.own')];
      const part = (row, selector) => row.querySelector(selector).getBoundingClientRect();
      const corners = (row) => {
        const style = getComputedStyle(row.querySelector('.message-body'));
        return [style.borderTopLeftRadius, style.borderTopRightRadius, style.borderBottomRightRadius, style.borderBottomLeftRadius];
      };
      return {
        ownEndsAtEdge: own.getBoundingClientRect().right,
        timelineContentRight: timeline.getBoundingClientRect().left + timeline.clientLeft + timeline.clientWidth - parseFloat(getComputedStyle(timeline).paddingRight),
        ownAvatarRight: part(own, '.avatar').left >= part(own, '.message-body').right,
        otherAvatarLeft: part(other, '.avatar').right <= part(other, '.message-body').left,
        own: corners(own),
        other: corners(other),
        ownBg: getComputedStyle(own.querySelector('.message-body')).backgroundColor,
        selection: getComputedStyle(document.querySelector('.conversation.selected')).backgroundColor,
        whiteSpace: getComputedStyle(own.querySelector('.message-body')).whiteSpace,
        deleted: getComputedStyle(document.querySelector('.message-body.muted')).color === getComputedStyle(document.querySelector('.muted')).color,
      };
    });
    assert.ok(Math.abs(got.ownEndsAtEdge - got.timelineContentRight) < 1, 'own message at the right edge');
    assert.equal(got.ownAvatarRight, true);
    assert.equal(got.otherAvatarLeft, true);
    assert.deepEqual(got.own, ['18px', '4px', '18px', '18px']);
    assert.deepEqual(got.other, ['4px', '18px', '18px', '18px']);
    assert.equal(got.ownBg, got.selection, 'own bubbles in the selection colour');
    assert.equal(got.whiteSpace, 'pre-wrap');
    assert.equal(got.deleted, true);
  }));

  test('a tooltip shows on hover and keyboard focus, and stays hidden once dismissed until the pointer comes back', () => withPage({}, async (page) => {
    const tip = '.conversation.pinned .dm-pin .control-tooltip';
    const visibility = () => page.evaluate((s) => getComputedStyle(document.querySelector(s)).visibility, tip);
    // Two tooltips a row: hidden ones are not laid out at all.
    const boxes = () => page.evaluate((s) => document.querySelector(s).getClientRects().length, tip);
    assert.equal(await visibility(), 'hidden');
    assert.equal(await boxes(), 0);
    await page.hover('.conversation.pinned .dm-pin');
    assert.equal(await visibility(), 'visible');
    assert.equal(await boxes(), 1);
    const placed = await page.evaluate((s) => {
      const t = document.querySelector(s).getBoundingClientRect();
      const b = document.querySelector(s).parentElement.getBoundingClientRect();
      return { gap: t.top - b.bottom, rightAligned: Math.abs(t.right - b.right) < 0.5 };
    }, tip);
    assert.deepEqual(placed, { gap: 4, rightAligned: true });
    // The controller adds this on Escape; the hover goes on but the tip hides.
    await page.evaluate((s) => document.querySelector(s).parentElement.classList.add('tooltip-dismissed'), tip);
    assert.equal(await visibility(), 'hidden');
    assert.equal(await boxes(), 0);
    await page.evaluate((s) => document.querySelector(s).parentElement.classList.remove('tooltip-dismissed'), tip);
    await page.mouse.move(5, 5);
    assert.equal(await visibility(), 'hidden');
    // Keyboard focus shows it too; the grip's tooltip hangs from its left edge.
    await page.focus('.conversation.pinned .dm-handle');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const grip = await page.evaluate(() => {
      const button = document.querySelector('.conversation.pinned .dm-handle');
      const t = button.querySelector('.control-tooltip');
      return { focused: document.activeElement === button, visibility: getComputedStyle(t).visibility,
        leftAligned: Math.abs(t.getBoundingClientRect().left - button.getBoundingClientRect().left) < 0.5, cursor: getComputedStyle(button).cursor };
    });
    assert.deepEqual(grip, { focused: true, visibility: 'visible', leftAligned: true, cursor: 'grab' });
  }));

  test('icons are masks of the current colour; a pinned pin takes the accent', () => withPage({}, async (page) => {
    const got = await page.evaluate(() => {
      const icon = (selector) => {
        const style = getComputedStyle(document.querySelector(selector));
        return { mask: (style.maskImage || style.webkitMaskImage).replace(/^url\("[^"]*?(\/icons\/[^"]+)"\)$/u, '$1'), colour: style.backgroundColor, size: [style.width, style.height] };
      };
      const pinned = getComputedStyle(document.querySelector('.conversation.pinned .dm-pin'));
      const accent = getComputedStyle(document.querySelector('.eyebrow')).color;
      return { grip: icon('.icon-grip'), pin: icon('.icon-pin'), filled: icon('.icon-pin-filled'), pinnedColour: pinned.color === accent,
        pinnedFill: icon('.icon-pin-filled').colour === accent };
    });
    assert.equal(got.grip.mask, '/icons/fluent/reorder-20-regular.svg');
    assert.equal(got.pin.mask, '/icons/fluent/pin-20-regular.svg');
    assert.equal(got.filled.mask, '/icons/fluent/pin-20-filled.svg');
    assert.deepEqual(got.grip.size, ['20px', '20px']);
    assert.equal(got.pinnedColour, true);
    assert.equal(got.pinnedFill, true, 'the icon is painted in the text colour');
    const decoded = await page.evaluate(() => Promise.all(['pin-20-regular', 'pin-20-filled', 'reorder-20-regular'].map(async (name) => {
      const image = new Image();
      image.src = `/icons/fluent/${name}.svg`;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    })));
    assert.deepEqual(decoded, [[20, 20], [20, 20], [20, 20]]);
  }));

  test('drop bars above and below a row', () => withPage({}, async (page) => {
    const got = await page.evaluate(() => {
      const [first, second] = document.querySelectorAll('.conversation');
      first.classList.add('drop-before');
      second.classList.add('drop-after');
      const accent = getComputedStyle(document.querySelector('.eyebrow')).color;
      const bar = (row, pseudo) => {
        const style = getComputedStyle(row, pseudo);
        const box = row.getBoundingClientRect();
        const border = parseFloat(getComputedStyle(row).borderTopWidth);
        // Where the bar lies relative to the row's outer box.
        return {
          left: parseFloat(style.left) + border,
          right: parseFloat(style.right) + border,
          [pseudo === '::before' ? 'top' : 'bottom']: parseFloat(pseudo === '::before' ? style.top : style.bottom) + border,
          height: style.height,
          accent: style.backgroundColor === accent,
          events: style.pointerEvents,
          rowHeight: box.height > 0,
        };
      };
      return { before: bar(first, '::before'), after: bar(second, '::after') };
    });
    assert.deepEqual(got.before, { left: 4, right: 4, top: -4, height: '3px', accent: true, events: 'none', rowHeight: true });
    assert.deepEqual(got.after, { left: 4, right: 4, bottom: -4, height: '3px', accent: true, events: 'none', rowHeight: true });
  }));

  test('disabled buttons fade and show the wait cursor', () => withPage({}, async (page) => {
    const got = await page.evaluate(() => {
      const send = document.getElementById('send');
      send.disabled = true;
      const style = getComputedStyle(send);
      return [style.opacity, style.cursor];
    });
    assert.deepEqual(got, ['0.55', 'wait']);
  }));

  test('the composer rings in ember while it holds the focus', () => withPage({}, async (page) => {
    await page.focus('#draft');
    const got = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('composer'));
      return [style.borderTopColor, style.boxShadow, getComputedStyle(document.getElementById('draft')).outlineOffset];
    });
    assert.deepEqual(got, ['rgb(245, 130, 31)', 'rgba(245, 130, 31, 0.07) 0px 0px 0px 2px', '-4px']);
  }));

  test('dialogs: size, surface and backdrop; the invitation dialog is wider', async () => {
    for (const [screen, id, width] of [['people-dialog', 'people-dialog', 480], ['invite-dialog', 'invite-dialog', 660]]) {
      await withPage({ screen, width: 1280, height: 900 }, async (page) => {
        const got = await page.evaluate((dialogId) => {
          const dialog = document.getElementById(dialogId);
          const style = getComputedStyle(dialog);
          return { open: dialog.open, width: dialog.getBoundingClientRect().width, radius: style.borderRadius, padding: style.padding,
            backdrop: getComputedStyle(dialog, '::backdrop').backgroundColor, heading: getComputedStyle(dialog.querySelector('h2')).fontSize };
        }, id);
        assert.deepEqual(got, { open: true, width, radius: '14px', padding: '26px', backdrop: 'rgba(6, 5, 5, 0.667)', heading: '26px' });
      });
    }
    await withPage({ screen: 'people-dialog', width: 420, height: 800 }, async (page) => {
      const got = await page.evaluate(() => ({
        width: document.getElementById('people-dialog').getBoundingClientRect().width,
        heading: getComputedStyle(document.getElementById('people-title')).fontSize,
        art: getComputedStyle(document.querySelector('#people-dialog .art-icon')).width,
      }));
      assert.deepEqual(got, { width: 420 * 0.95, heading: '23px', art: '52px' });
    });
  });
});

describe('the user\'s preferences', () => {
  test('reduced motion: no smooth scrolling anywhere', async () => {
    const scrolls = (page) => page.evaluate(() => [document.documentElement, document.getElementById('timeline')]
      .map((node) => getComputedStyle(node).scrollBehavior));
    await withPage({ media: { reducedMotion: 'no-preference' } }, async (page) => {
      assert.deepEqual(await scrolls(page), ['smooth', 'auto']);
    });
    await withPage({ media: { reducedMotion: 'reduce' } }, async (page) => {
      assert.deepEqual(await scrolls(page), ['auto', 'auto']);
    });
  });

  test('forced colours: icons stay visible in the button text colour and a pinned pin shows an outline', () => withPage({ media: { forcedColors: 'active' } }, async (page) => {
    const got = await page.evaluate(() => {
      const icon = getComputedStyle(document.querySelector('.icon-grip'));
      const probe = document.createElement('span');
      probe.style.color = 'ButtonText';
      document.body.append(probe);
      const buttonText = getComputedStyle(probe).color;
      probe.remove();
      const pinned = getComputedStyle(document.querySelector('.dm-pin[aria-pressed="true"]'));
      const unpinned = getComputedStyle(document.querySelector('.dm-pin[aria-pressed="false"]'));
      return { colour: icon.backgroundColor === buttonText, adjust: icon.forcedColorAdjust, mask: icon.maskImage !== 'none',
        outline: [pinned.outlineStyle, pinned.outlineWidth], unpinned: unpinned.outlineStyle };
    });
    assert.deepEqual(got, { colour: true, adjust: 'none', mask: true, outline: ['solid', '1px'], unpinned: 'none' });
  }));
});

describe('the display font', () => {
  test('headings use Fraunces, loaded from the brand folder with both axes', () => withPage({ screen: 'sign-in' }, async (page) => {
    const got = await page.evaluate(async () => {
      await document.fonts.ready;
      const faces = await document.fonts.load('340 48px Fraunces');
      return {
        faces: faces.map((face) => [face.family, face.weight, face.display, face.status]),
        check: document.fonts.check('340 48px Fraunces'),
        family: getComputedStyle(document.querySelector('#desktop-signin h1')).fontFamily,
        size: getComputedStyle(document.querySelector('#desktop-signin h1')).fontSize,
      };
    });
    assert.deepEqual(got.faces, [['Fraunces', '100 900', 'swap', 'loaded']]);
    assert.equal(got.check, true);
    assert.match(got.family, /^Fraunces, Georgia/u);
    assert.equal(got.size, '48px');
  }));
});

describe('emoji', () => {
  // Without an emoji font most reactions were empty pills, and the emoji
  // in messages blank with them.
  test('the six reactions and emoji in a message draw', () => withPage({}, async (page) => {
    const texts = [...REACTIONS, '🙂', '🚀'];
    for (const selector of ['.reaction', '.message-body']) {
      assert.deepEqual(await page.evaluate(blankTexts, { selector, texts }), [], `blank in the font of ${selector}`);
    }
  }));
});

test('with scripts disabled the noscript sentence stands readable above the boot screen', async () => {
  const context = await env.browser.newContext({ javaScriptEnabled: false, viewport: { width: 1000, height: 700 } });
  try {
    const page = await context.newPage();
    await page.goto(`${env.site.origin}/`, { waitUntil: 'load' });
    const got = await page.evaluate(() => {
      const sentence = document.querySelector('noscript > p.empty');
      const box = sentence.getBoundingClientRect();
      const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return { text: hit?.textContent, themed: document.documentElement.hasAttribute('data-theme'), boot: getComputedStyle(document.getElementById('boot')).display };
    });
    assert.deepEqual(got, { text: 'Enable JavaScript to use Quorvale Chat.', themed: false, boot: 'flex' });
  } finally {
    await context.close();
  }
});
