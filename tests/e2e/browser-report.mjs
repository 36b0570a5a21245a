// SPDX-License-Identifier: MIT
// What a test browser did, for the test that launched it through the
// desktop's https handler: written whole (through a rename) so the test
// never reads half a report.
import { renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export async function runAndReport(run, report, dir) {
  try {
    await run();
  } catch (error) {
    report.error = String(error?.message ?? error);
  }
  if (!dir) return;
  const file = path.join(dir, `report-${Date.now()}-${process.pid}.json`);
  writeFileSync(`${file}.tmp`, JSON.stringify(report));
  renameSync(`${file}.tmp`, file);
}
