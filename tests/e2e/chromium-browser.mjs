#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// A real browser for the desktop sign-in in the private test desktop, where
// it is the default handler of https links: Chromium, headless, runs the
// chat's own page at the hand-off URL and does what a person would do there:
// picks a demo person on the sign-in screen, approves the desktop sign-in in
// the dialog and lands on the program's loopback listener. It prints
// nothing, since its output lands in the program's; what it saw goes to a
// report file in $QUORVALE_TEST_BROWSER_DIR, which also says whom to sign in
// as (`person`).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from '../support/chromium.mjs';
import { runAndReport } from './browser-report.mjs';

const dir = process.env.QUORVALE_TEST_BROWSER_DIR;
const report = { url: process.argv[2] ?? null, steps: [], browser: 'chromium' };
// Each step of a person at the page; a page that never gets there fails the report.
const STEP_MS = 20_000;

function readOr(file, fallback) {
  try { return readFileSync(path.join(dir, file), 'utf8').trim(); } catch { return fallback; }
}

async function run() {
  const browser = await launchChromium();
  try {
    // The fake server's certificate comes from the test's own authority.
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    context.setDefaultTimeout(STEP_MS);
    const page = await context.newPage();
    page.on('pageerror', (error) => report.steps.push(`page error: ${error.message}`));
    await page.goto(report.url);
    report.address_after_capture = await page.evaluate(() => location.href);
    const person = readOr('person', 'alex');
    await page.getByRole('button', { name: `Continue as ${person}` }).click();
    report.steps.push(`signed in as ${person}`);
    await page.locator('#desktop-login-dialog').waitFor({ state: 'visible' });
    report.account = await page.locator('#desktop-login-account').textContent();
    await Promise.all([page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/callback\?/u), page.locator('#desktop-login-approve').click()]);
    const callback = new URL(page.url());
    report.code = callback.searchParams.get('code');
    report.state = callback.searchParams.get('state');
    report.reply_text = await page.locator('body').textContent();
    report.steps.push('returned to the program');
  } finally {
    await browser.close();
  }
}

await runAndReport(run, report, dir);
