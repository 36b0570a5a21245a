// SPDX-License-Identifier: MIT
// Pictures of every screen and dialog in both themes at three widths, taken
// in Chromium and kept as build artefacts for people to look at (they are
// not compared with earlier pictures). Each state must also fit its window:
// nothing scrolls sideways and an open dialog lies wholly inside it.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumOnTheFrontEnd, withoutController } from './support/browser.mjs';
import { STATES, stage } from './support/stage.mjs';

const OUT = process.env.QUORVALE_SCREENSHOTS ?? fileURLToPath(new URL('../../build/artefacts/screenshots/chromium', import.meta.url));
const WIDTHS = [1280, 760, 420];
const HEIGHT = 800;

const env = chromiumOnTheFrontEnd();

before(() => mkdir(OUT, { recursive: true }));

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function fits(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector('dialog[open]');
    const box = dialog?.getBoundingClientRect();
    return {
      sideways: document.documentElement.scrollWidth > innerWidth,
      dialogInside: !box || (box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight),
    };
  });
}

for (const width of WIDTHS) {
  test(`every state at ${width}px in both themes`, async () => {
    const context = await env.browser.newContext({ viewport: { width, height: HEIGHT } });
    const page = await context.newPage();
    await withoutController(page);
    try {
      for (const theme of ['light', 'dark']) {
        await page.goto(`${env.site.origin}/`, { waitUntil: 'load' });
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        for (const state of STATES) {
          await page.evaluate(stage, state);
          await page.evaluate(() => Promise.all([document.fonts.ready, ...[...document.images].filter((i) => i.checkVisibility()).map((i) => i.decode().catch(() => {}))]));
          assert.deepEqual(await fits(page), { sideways: false, dialogInside: true }, `${state} in ${theme} at ${width}px`);
          const shot = await page.screenshot();
          assert.deepEqual(pngSize(shot), [width, HEIGHT]);
          await writeFile(join(OUT, `${state}-${theme}-${width}.png`), shot);
        }
      }
      for (const theme of ['light', 'dark']) {
        await page.goto(`${env.site.origin}/landing.html`, { waitUntil: 'load' });
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await page.evaluate(() => Promise.all([document.fonts.ready, document.querySelector('.landing-art').decode()]));
        assert.equal((await fits(page)).sideways, false);
        await writeFile(join(OUT, `landing-${theme}-${width}.png`), await page.screenshot({ fullPage: true }));
      }
    } finally {
      await context.close();
    }
  });
}
