// SPDX-License-Identifier: MIT
// The comparison's one table, the installed sizes and the machine it ran on.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import os from 'node:os';
import { median, spread } from './stats.mjs';

const MIB = 1024 * 1024;

function packageBytes(names) {
  const out = execFileSync('dpkg-query', ['-W', '-f=${Installed-Size}\\n', ...names], { encoding: 'utf8' });
  return out.trim().split('\n').reduce((sum, kib) => sum + Number(kib) * 1024, 0);
}

/** The program's install tree against Chromium's Debian packages (and WebKitGTK's, which the program uses). */
export function installedSizes(installTree) {
  const tree = Number(execFileSync('du', ['-sb', installTree], { encoding: 'utf8' }).split('\t')[0]);
  const webkit = packageBytes(['libwebkit2gtk-4.1-0', 'libjavascriptcoregtk-4.1-0']);
  const chromium = packageBytes(['chromium', 'chromium-common']);
  return { tree, webkit, chromium };
}

export function machine(started) {
  const cpu = /^model name\s*:\s*(.+)$/m.exec(readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? os.cpus()[0]?.model ?? 'unknown';
  const chromium = execFileSync('/usr/bin/chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  const webkit = execFileSync('dpkg-query', ['-W', '-f=${Version}', 'libwebkit2gtk-4.1-0'], { encoding: 'utf8' }).trim();
  const load = (l) => l.map((x) => x.toFixed(1)).join(' ');
  return {
    date: started.at.toISOString().slice(0, 16).replace('T', ' '),
    text: `${os.availableParallelism()} cores (nproc), ${cpu}, ${(os.totalmem() / 1024 ** 3).toFixed(0)} GiB memory; `
      + `load average ${load(started.load)} at the start and ${load(os.loadavg())} at the end (a shared machine); `
      + `${chromium}; WebKitGTK ${webkit}`,
  };
}

const ms = (v) => (v < 10 ? v.toFixed(2) : v < 100 ? v.toFixed(1) : v.toFixed(0));
const mib = (v) => (v / MIB).toFixed(v < 10 * MIB ? 1 : 0);
const count = (v) => v.toFixed(0);

function cell(values, format) {
  if (!values?.length) return { text: '–', median: null };
  const m = median(values);
  if (values.length === 1) return { text: format(m), median: m };
  const { min, max } = spread(values);
  return { text: `${format(m)} (${format(min)}–${format(max)})`, median: m };
}

function ratio(a, b) {
  if (a === null || b === null || b === 0) return '–';
  return (a / b).toFixed(2);
}

export function table({ counts, seed, results, sizes, machine: where }) {
  const thousands = (n) => n.toLocaleString('en-US');
  const rows = [
    ['launch → sign-in screen painted, ms', 'launch-signin', ms],
    ['launch → workspace painted (returning user), ms', 'launch-workspace', ms],
    [`memory ${counts.settle} s after the workspace, MiB PSS`, 'memory-idle', mib],
    [`memory after scrolling ${thousands(counts.scroll)} messages, MiB PSS`, 'memory-scrolled', mib],
    [`${thousands(counts.calls)} API calls one at a time: median, ms`, 'calls-1-median', ms],
    [`${thousands(counts.calls)} API calls one at a time: p99, ms`, 'calls-1-p99', ms],
    [`${thousands(counts.calls)} API calls ${counts.parallel} at a time: median, ms`, 'calls-n-median', ms],
    [`${thousands(counts.calls)} API calls ${counts.parallel} at a time: p99, ms`, 'calls-n-p99', ms],
    [`${thousands(counts.calls)} API calls ${counts.parallel} at a time, HTTP/1.1 alone: median, ms`, 'calls-h1-median', ms],
    [`${thousands(counts.calls)} API calls ${counts.parallel} at a time, HTTP/1.1 alone: p99, ms`, 'calls-h1-p99', ms],
    [`TLS handshakes for the calls one at a time`, 'calls-1-handshakes', count],
    [`TLS handshakes for the calls ${counts.parallel} at a time`, 'calls-n-handshakes', count],
    [`TLS handshakes for the calls ${counts.parallel} at a time, HTTP/1.1 alone`, 'calls-h1-handshakes', count],
    [`live packet delay at ${counts['slow-rate']}/s: median, ms`, 'slow-median', ms],
    [`live packet delay at ${counts['slow-rate']}/s: p99, ms`, 'slow-p99', ms],
    [`live packet delay at ${counts['fast-rate']}/s: median, ms`, 'fast-median', ms],
    [`live packet delay at ${counts['fast-rate']}/s: p99, ms`, 'fast-p99', ms],
    [`memory after ${thousands(counts.flood)} packets, MiB PSS`, 'memory-flood', mib],
    [`PSS growth per 1,000 live messages arriving in the open conversation (${thousands(counts.live)} at ${counts['live-rate']}/s), MiB`, 'live-growth', mib],
    ['the same, anonymous memory, MiB', 'live-growth-anonymous', mib],
    ...counts.loaded.map((n) => [`live message to its row painted, ${thousands(n)} messages loaded: median, ms`, `refresh-${n}`, ms]),
    ['processes', 'processes', count],
  ];
  // Only when an engine lost packets: those written to a connection it had given up.
  for (const phase of ['slow', 'fast', 'flood']) {
    const lost = (engine) => results[engine]?.[`${phase}-lost`]?.some((n) => n > 0);
    if (lost('program') || lost('chromium')) {
      rows.push([`${phase} packets lost`, `${phase}-lost`, count]);
    }
  }
  const lines = [
    `| figure | program | Chromium --app | program / Chromium |`,
    `|---|---:|---:|---:|`,
  ];
  for (const [label, key, format] of rows) {
    const p = cell(results.program?.[key], format);
    const c = cell(results.chromium?.[key], format);
    lines.push(`| ${label} | ${p.text} | ${c.text} | ${ratio(p.median, c.median)} |`);
  }
  lines.push(`| installed size, MiB (install tree / Debian packages) | ${mib(sizes.tree)} | ${mib(sizes.chromium)} | ${ratio(sizes.tree, sizes.chromium)} |`);
  lines.push(`| installed size with WebKitGTK's packages, MiB | ${mib(sizes.tree + sizes.webkit)} | ${mib(sizes.chromium)} | ${ratio(sizes.tree + sizes.webkit, sizes.chromium)} |`);
  const runs = results.program?.['launch-signin']?.length ?? 0;
  return [
    `Median (lowest–highest) of ${runs} run${runs === 1 ? '' : 's'}; ${seed.conversations} conversations of ${seed.messages} messages; `
      + `live delays over ${thousands(counts.slow)} and ${thousands(counts.fast)} packets; ${where.date} UTC.`,
    `Machine: ${where.text}.`,
    '',
    ...lines,
  ].join('\n');
}

const FIGURES = { 'calls-1': 'one call at a time', slow: 'live packets, slow rate', fast: 'live packets, fast rate' };

/**
 * The program's legs of its calls one at a time and of its packets: for
 * each leg the median over the runs of its p50, p90 and p99, in ms.
 */
export function legTable(legs) {
  const out = [];
  for (const [figure, title] of Object.entries(FIGURES)) {
    const runs = legs.filter((l) => l.figure === figure && l.count > 0);
    if (runs.length === 0) continue;
    out.push(`Program, ${title}: each leg's p50 / p90 / p99 in ms (median of ${runs.length} run${runs.length === 1 ? '' : 's'}, `
      + `${runs.map((r) => r.count).join(', ')} traced).`, '', '| leg | p50 | p90 | p99 |', '|---|---:|---:|---:|');
    for (const [at, { leg }] of runs[0].legs.entries()) {
      const of = (key) => {
        const values = runs.map((r) => r.legs[at][key]).filter(Number.isFinite);
        return values.length ? median(values).toFixed(2) : '–';
      };
      out.push(`| ${leg} | ${of('p50')} | ${of('p90')} | ${of('p99')} |`);
    }
    out.push('');
  }
  return out.join('\n').trimEnd();
}
