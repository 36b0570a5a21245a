// SPDX-License-Identifier: MIT
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../support/chromium.mjs';
import { serveAssets } from './static-server.mjs';

// The page's controller replaced by an empty module, so a test can lay out
// screens by hand without the controller changing them underneath.
export async function withoutController(page) {
  await page.route('**/app.mjs', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
}

// One Chromium and one server of the front-end folder for the tests of the
// calling file (or describe block): `env.browser` and `env.site` once started.
export function chromiumOnTheFrontEnd() {
  const env = { browser: null, site: null };
  before(async () => {
    env.site = await serveAssets(fileURLToPath(new URL('../../../assets', import.meta.url)));
    env.browser = await launchChromium();
  });
  after(async () => {
    await env.browser?.close();
    env.site?.server.close();
  });
  return env;
}
