// SPDX-License-Identifier: MIT
// Debian's Chromium, headless, with nothing of its own reaching the network;
// playwright gives every launch a fresh profile folder.
import { chromium } from 'playwright-core';

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

// The page's controller replaced by an empty module, so a test can lay out
// screens by hand without the controller changing them underneath.
export async function withoutController(page) {
  await page.route('**/app.mjs', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
}
