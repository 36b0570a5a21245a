// SPDX-License-Identifier: MIT
// The private desktop's default https handler: a test browser of this folder
// (test-browser.mjs, or chromium-browser.mjs running the chat's own page),
// registered in the desktop's own configuration and data folders, so the
// machine's real browser is never started. Each launch leaves a report of
// what it saw in a folder of the test's, which also says whom it signs in as.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const TEST_BROWSER = path.join(here, 'test-browser.mjs');
export const CHROMIUM_BROWSER = path.join(here, 'chromium-browser.mjs');

/** Makes `script` the desktop's default handler of http and https links. */
export function registerBrowser(script) {
  const { XDG_CONFIG_HOME: config, XDG_DATA_HOME: data } = process.env;
  assert.ok(config && data && config.startsWith(os.tmpdir()), 'runs inside a private desktop (with-desktop.sh)');
  const applications = path.join(data, 'applications');
  mkdirSync(applications, { recursive: true });
  const quote = (arg) => `"${arg.replace(/[\\"`$]/g, (c) => `\\${c}`)}"`;
  writeFileSync(path.join(applications, 'quorvale-test-browser.desktop'), [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Quorvale Test Browser',
    `Exec=${quote(process.execPath)} ${quote(script)} %u`,
    'MimeType=x-scheme-handler/https;x-scheme-handler/http;',
    'NoDisplay=true',
    '',
  ].join('\n'));
  writeFileSync(path.join(config, 'mimeapps.list'), [
    '[Default Applications]',
    'x-scheme-handler/https=quorvale-test-browser.desktop',
    'x-scheme-handler/http=quorvale-test-browser.desktop',
    '',
  ].join('\n'));
}

/** The folder the browsers report to, in this process's environment, which the program passes on. */
export class BrowserReports {
  constructor() {
    this.dir = mkdtempSync(path.join(os.tmpdir(), 'quorvale-browser-'));
    process.env.QUORVALE_TEST_BROWSER_DIR = this.dir;
  }

  /** The demo person (alex, jules or sam) the next browser signs in as. */
  signInAs(person) {
    writeFileSync(path.join(this.dir, 'person'), person);
  }

  /** Every report so far, oldest first. */
  all() {
    return readdirSync(this.dir).filter((f) => f.endsWith('.json')).sort().map((f) => JSON.parse(readFileSync(path.join(this.dir, f), 'utf8')));
  }

  remove() {
    rmSync(this.dir, { recursive: true, force: true });
  }
}
