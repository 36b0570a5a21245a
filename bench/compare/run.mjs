#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The program beside Chromium's --app window: the same front end, the same
// fake chat server with the same seeded data, the same marks read the same
// way. Started by bench/compare.sh inside a private desktop; prints one table
// of medians with their spread over the runs and the ratios.
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startServer } from '../../tests/server/client.mjs';
import { until } from '../../tests/support/until.mjs';
import { clockOffset } from '../../tests/server/lib/stream.mjs';
import { Chromium, Program, clock, tmpRoot } from './engines.mjs';
import { CALL_LEGS, PACKET_LEGS, callPoints, legDistribution, packetPoints, readTrace, slowest } from './legs.mjs';
import { installedSizes, legTable, machine, table } from './report.mjs';
import { median, percentile } from './stats.mjs';

const PERSON = 'alex@quorvale.example';
const SEED = { conversations: 50, messages: 200 };
// How long after the page's last call before a screen the debugger attaches.
const CONNECT_GRACE_MS = 4000;
// The program's own first window size, given to Chromium's window too.
const WINDOW = { w: 1100, h: 760 };

const FULL = {
  runs: 3, settle: 20, scroll: 1000, calls: 1000, parallel: 50,
  slow: 100, 'slow-rate': 10, fast: 2000, 'fast-rate': 200, flood: 100000, 'flood-rate': 2000,
  live: 1000, 'live-rate': 20, trials: 10,
};
// A check that the runner still works, in well under a minute.
const QUICK = {
  runs: 1, settle: 1, scroll: 60, calls: 20, parallel: 5,
  slow: 3, 'slow-rate': 10, fast: 20, 'fast-rate': 200, flood: 200, 'flood-rate': 2000,
  live: 40, 'live-rate': 20, trials: 3,
};
// How many messages are loaded in the open conversation when a live
// message's refresh is timed.
const LOADED = { full: '50,500,2000', quick: '50,150' };
// The messages of one page, the newest or an older one.
const MESSAGE_PAGE = 50;
// How long the page is left alone before its memory is read around the live
// messages.
const LIVE_SETTLE_MS = 5000;

function options() {
  const numbers = Object.fromEntries(Object.keys(FULL).map((k) => [k, { type: 'string' }]));
  const { values } = parseArgs({
    options: {
      program: { type: 'string' }, install: { type: 'string' }, pki: { type: 'string' }, assets: { type: 'string' },
      port: { type: 'string' }, report: { type: 'string' }, quick: { type: 'boolean' }, 'calls-only': { type: 'boolean' }, ...numbers,
      'launch-only': { type: 'boolean' }, 'timeline-only': { type: 'boolean' }, engine: { type: 'string' }, loaded: { type: 'string' },
    },
  });
  for (const key of ['program', 'install', 'pki', 'assets', 'port']) {
    if (!values[key]) throw new Error(`--${key} is required (bench/compare.sh gives it)`);
  }
  const base = values.quick ? QUICK : FULL;
  const counts = {};
  for (const key of Object.keys(FULL)) {
    const value = values[key] === undefined ? base[key] : Number(values[key]);
    if (!Number.isFinite(value) || value <= 0 || (key !== 'settle' && !Number.isInteger(value) && !key.endsWith('rate'))) {
      throw new Error(`--${key} takes a positive number`);
    }
    counts[key] = value;
  }
  if (values.engine !== undefined && !['program', 'chromium'].includes(values.engine)) {
    throw new Error('--engine takes program or chromium');
  }
  counts.loaded = (values.loaded ?? (values.quick ? LOADED.quick : LOADED.full)).split(',').map(Number);
  if (!counts.loaded.every((n, i) => Number.isInteger(n) && n >= MESSAGE_PAGE && (i === 0 || n > counts.loaded[i - 1]))) {
    throw new Error(`--loaded takes rising counts of at least ${MESSAGE_PAGE}, separated by commas`);
  }
  return { ...values, port: Number(values.port), counts };
}

// The server certificate's public key, the one Chromium takes without its authority.
function spkiOf(certificate) {
  const key = execFileSync('openssl', ['x509', '-in', certificate, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: key });
  return execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
}

// Brings the page's clock to the wall clock the way the server's and this
// runner's are; answers the page's offset.
const calibrate = (launch) => launch.value(`__BENCH__.calibrate(${clockOffset})`);

// Runs `fn(arg)` in the page and answers its value.
const inPage = (launch, fn, arg) => launch.value(`(${fn})(${JSON.stringify(arg ?? null)})`);

// In the page: when its navigation began and when its document was parsed
// (its module scripts run by then), in its own clock: how much of a launch
// the engine took before the page had anything to do.
function pageTimes() {
  const navigation = performance.getEntriesByType('navigation')[0];
  return { origin: performance.timeOrigin, parsed: navigation ? performance.timeOrigin + navigation.domContentLoadedEventEnd : null };
}

// In the page: resolves with the mark's time, or null when it does not come.
function pageMark({ name, timeout }) {
  return Promise.race([__BENCH__.when(name), new Promise((resolve) => setTimeout(resolve, timeout, null))]);
}

// In the page: opens conversations in inbox order, loads each one's older
// pages and scrolls through it from its first message to its last, until
// `total` messages have gone by. Answers how many did.
async function scrollThrough(total) {
  const frame = () => new Promise((resolve) => {
    const late = setTimeout(resolve, 200);
    requestAnimationFrame(() => setTimeout(() => { clearTimeout(late); resolve(); }, 0));
  });
  async function until(check, what) {
    for (let i = 0; i < 500; i += 1) {
      if (check()) return;
      await frame();
    }
    throw new Error(`scrolling: no ${what}`);
  }
  const { state } = await import('/state.mjs');
  const view = document.getElementById('timeline');
  const older = document.getElementById('older');
  const rows = () => document.querySelectorAll('#messages article').length;
  const ids = [...document.querySelectorAll('#conversations [data-conversation]')].map((b) => b.dataset.conversation);
  let seen = 0;
  for (const id of ids) {
    if (seen >= total) break;
    document.querySelector(`#conversations [data-conversation="${id}"]`).click();
    await until(() => state.selected === id && state.messages.length > 0 && rows() === state.messages.length, `messages of ${id}`);
    while (!older.hidden && rows() < total - seen) {
      const before = rows();
      view.scrollTop = 0;
      older.click();
      await until(() => rows() > before || older.hidden, `older messages of ${id}`);
    }
    for (let top = 0; top < view.scrollHeight; top += view.clientHeight / 2) {
      view.scrollTop = top;
      await frame();
    }
    seen += rows();
  }
  // The next launch opens what this one left open: the first again.
  document.querySelector(`#conversations [data-conversation="${ids[0]}"]`).click();
  await until(() => state.selected === ids[0] && rows() === state.messages.length && state.messages.length > 0, `messages of ${ids[0]}`);
  return seen;
}

// In the page: opens the conversation `open` (when given), then loads its
// older pages until `total` rows are shown or none remain, and waits for
// the page's refreshes to end. Answers the rows shown.
async function showRows({ open, total }) {
  const frame = () => new Promise((resolve) => {
    const late = setTimeout(resolve, 200);
    requestAnimationFrame(() => setTimeout(() => { clearTimeout(late); resolve(); }, 0));
  });
  async function until(check, what) {
    for (let i = 0; i < 1500; i += 1) {
      if (check()) return;
      await frame();
    }
    throw new Error(`showing rows: no ${what}`);
  }
  const { page, state } = await import('/state.mjs');
  const view = document.getElementById('timeline');
  const older = document.getElementById('older');
  const rows = () => document.querySelectorAll('#messages article').length;
  if (open) {
    document.querySelector(`#conversations [data-conversation="${open}"]`).click();
    await until(() => state.selected === open && state.messages.length > 0 && rows() === state.messages.length, `messages of ${open}`);
  }
  while (!older.hidden && rows() < total) {
    const before = rows();
    view.scrollTop = 0;
    older.click();
    await until(() => rows() > before || older.hidden, 'older messages');
  }
  // A refresh may be under way, or another queued behind it.
  for (let quiet = 0; quiet < 3;) {
    await frame();
    quiet = state.refreshing || page.refreshPending ? 0 : quiet + 1;
  }
  view.scrollTop = view.scrollHeight;
  return rows();
}

// In the page: the newest row's message id and how many rows there are.
function newestRow() {
  const rows = document.querySelectorAll('#messages article');
  const action = rows[rows.length - 1]?.querySelector('.reaction')?.dataset.action;
  return { id: action === undefined ? null : Number.parseInt(action, 10), rows: rows.length };
}

// In the page: the open conversation, and the e-mail address of each
// conversation's other person.
async function peersOf(ids) {
  const { state } = await import('/state.mjs');
  return { open: state.selected, peers: ids.map((id) => state.conversations.find((c) => c.id === id)?.peer?.email) };
}

// In the page: `count` message-page calls through the page's own transport
// (the shell's request in the program, fetch in a browser), `parallel` in
// flight at a time; answers each call's time in milliseconds, and its start
// and end in the wall clock with, in the program, when the transport made
// its response object (the legs of a call).
async function apiCalls({ count, parallel, conversations }) {
  const { request } = await import('/transport.mjs');
  const times = new Array(count);
  const starts = new Array(count);
  const ends = new Array(count);
  let next = 0;
  async function worker() {
    for (let i = next++; i < count; i = next++) {
      starts[i] = __BENCH__.now();
      const started = performance.now();
      const answer = await request(`/api/conversations/c${(i % conversations) + 1}/messages`);
      const text = await answer.text();
      times[i] = performance.now() - started;
      ends[i] = __BENCH__.now();
      if (answer.status !== 200 || !text.startsWith('[')) throw new Error(`call ${i}: status ${answer.status}`);
    }
  }
  __BENCH__.noteResponses();
  let responses;
  try {
    await Promise.all(Array.from({ length: parallel }, worker));
  } finally {
    responses = __BENCH__.takeResponses();
  }
  return { times, starts, ends, responses };
}

class Comparison {
  constructor(opts) {
    this.opts = opts;
    this.counts = opts.counts;
    this.results = {};
    this.launches = [];
    this.callTimes = [];
    // Each process's memory around the flood: where it grows.
    this.flood = [];
    // Every packet's delay, in the order they came: where the tail is.
    this.delays = [];
    // The program's calls one at a time and packets, leg by leg.
    this.legs = [];
    // Each process's memory around the live messages, and every timed
    // refresh.
    this.live = [];
    this.refreshes = [];
    // The conversation whose history the refreshes are timed against has
    // been given enough messages (the server keeps them from run to run).
    this.grown = false;
  }

  note(engine, figure, value) {
    const byFigure = (this.results[engine.name] ??= {});
    (byFigure[figure] ??= []).push(value);
  }

  async start() {
    const { pki, port, assets } = this.opts;
    this.server = await startServer({
      tls: { ca: path.join(pki, 'ca.pem'), cert: path.join(pki, 'server.pem'), key: path.join(pki, 'server-key.pem') },
      port, assets, args: ['--seed', `${SEED.conversations}x${SEED.messages}`],
    });
    this.control = this.server.control;
    this.root = tmpRoot();
    const shared = { control: this.control, person: PERSON };
    this.engines = [
      new Program({ ...shared, binary: this.opts.program, inspectorPort: port + 1 }),
      new Chromium({ ...shared, origin: this.server.origin, debugPort: port + 2, spki: spkiOf(path.join(pki, 'server.pem')), size: WINDOW }),
    ].filter((engine) => this.opts.engine === undefined || engine.name === this.opts.engine);
  }

  async stop() {
    await this.server?.stop();
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }

  log(text) {
    process.stderr.write(`[compare ${new Date().toISOString().slice(11, 19)}] ${text}\n`);
  }

  /** Starts `engine` on `profile` and waits for `screen` to be painted; answers the launch and the time it took. */
  async launchTo(engine, profile, screen, { signedIn = false } = {}) {
    await this.control.clearRequests();
    const launch = await engine.launch(profile, { signedIn });
    try {
      // The page keeps its mark, so the engine's debugger is touched only a
      // while after the page's last call before the screen: attaching it
      // costs the page time (WebKit's inspector notably), never the launch.
      await this.control.waitForRequests(engine.lastCall[screen], 1, 60000);
      await new Promise((r) => setTimeout(r, CONNECT_GRACE_MS));
      const connectedAt = clock();
      await engine.connect(launch);
      // Marks and stamps compare the page's clock with this one's and the
      // server's, each brought to the wall clock.
      const offset = await calibrate(launch);
      const painted = await inPage(launch, pageMark, { name: screen, timeout: 30000 });
      if (typeof painted !== 'number') throw new Error(`${engine.name}: the ${screen} screen was not painted`);
      const mark = painted - offset;
      if (mark > connectedAt) this.log(`${engine.name}: the ${screen} screen was painted only after the debugger was attached`);
      // Where the launch's time went: the engine's start up to the page's
      // navigation and its parsed document, then the page's calls as the
      // server saw them.
      const times = await inPage(launch, pageTimes);
      const since = (at) => (typeof at === 'number' ? Math.round(at - offset - launch.startedAt) : null);
      const page = { navigation: since(times.origin), parsed: since(times.parsed) };
      const calls = (await this.control.requests()).map((e) => `${Math.round(Date.parse(e.time) - launch.startedAt)} ${e.method} ${e.path}`);
      this.launches.push({ engine: engine.name, screen, ms: mark - launch.startedAt, clock_offset: offset, page, calls });
      return { launch, mark, ms: mark - launch.startedAt };
    } catch (error) {
      await engine.end(launch);
      error.message += `\n${engine.name} output:\n${launch.output.slice(-4000)}`;
      throw error;
    }
  }

  /** A returning user's profile: the program has stored its device token, Chromium its session cookie. */
  async prime(engine) {
    const profile = engine.profile(this.root);
    if (engine instanceof Chromium) {
      const { launch } = await this.launchTo(engine, profile, 'signin');
      await engine.signIn(launch);
      await engine.end(launch);
    } else {
      const { launch } = await this.launchTo(engine, profile, 'workspace', { signedIn: true });
      await engine.end(launch);
    }
    return profile;
  }

  async packets(engine, launch, figure, count, rate, keep) {
    // The page's clock is brought to the wall clock afresh: over minutes a
    // time origin drifts by more than a packet's delay.
    await calibrate(launch);
    await inPage(launch, (n) => __BENCH__.countPackets(n), keep);
    engine.clearTrace?.();
    const { delivered, dropped } = await this.control.pulse(count, rate, { email: PERSON });
    if (delivered !== 1) this.log(`${engine.name}: the ${figure} packets went to ${delivered} event streams (it reconnected)`);
    // An engine that falls behind is waited for as long as it makes headway.
    for (let last = -1, since = Date.now(); ;) {
      const got = await launch.value('__BENCH__.packets.count');
      if (got >= count) {
        this.note(engine, `${figure}-lost`, 0);
        break;
      }
      if (got !== last) [last, since] = [got, Date.now()];
      if (Date.now() - since > 30000) {
        // Packets written to a connection the engine had already given up are lost.
        this.log(`${engine.name}: only ${got} of the ${count} ${figure} packets reached the page`);
        this.note(engine, `${figure}-lost`, count - got);
        break;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
    if (dropped > 0) throw new Error(`${engine.name}: no event stream for ${dropped} packets`);
    if (keep === 0) return;
    const delays = await launch.value('__BENCH__.packets.delays');
    this.delays.push({ engine: engine.name, figure, delays });
    if (engine.readTrace) {
      const stamps = await launch.value('__BENCH__.packets.stamps');
      this.noteLegs(engine, figure, packetPoints(readTrace(engine.readTrace()), stamps), PACKET_LEGS, 'whole packet');
    }
    this.note(engine, `${figure}-median`, median(delays));
    this.note(engine, `${figure}-p99`, percentile(delays, 99));
  }

  async calls(engine, launch, figure, parallel) {
    // TLS handshakes the server completed during the calls: how many
    // connections the engine opened for them.
    const before = (await this.control.call('GET', '/tls')).accepted;
    await calibrate(launch);
    engine.clearTrace?.();
    const { times, ...page } = await inPage(launch, apiCalls, { count: this.counts.calls, parallel, conversations: SEED.conversations });
    const handshakes = (await this.control.call('GET', '/tls')).accepted - before;
    if (engine.readTrace && parallel === 1) this.noteLegs(engine, figure, callPoints(readTrace(engine.readTrace()), page), CALL_LEGS, 'whole call');
    this.note(engine, `${figure}-median`, median(times));
    this.note(engine, `${figure}-p99`, percentile(times, 99));
    this.note(engine, `${figure}-handshakes`, handshakes);
    // Every call's time in the order the calls were made, to tell slow
    // starts from stalls spread over the run.
    this.callTimes.push({ engine: engine.name, figure, times });
  }

  /** Keeps the legs of one phase's calls or packets: each leg's distribution and the slowest ones. */
  noteLegs(engine, figure, points, legs, total) {
    this.legs.push({
      engine: engine.name, figure, count: points.length, legs: legDistribution(points, legs), slowest: slowest(points, legs, total),
      // Every call's or packet's legs in order, in the order of `legs`: a
      // leg that is slow every so often (a collection of garbage) shows.
      names: legs.map(([name]) => name),
      points: points.map((p) => legs.map(([, from, to]) => Number((p[to] - p[from]).toFixed(3)))),
      threads: points.some((p) => p.threads) ? points.map((p) => p.threads) : undefined,
    });
  }

  /**
   * The calls `parallel` at a time once more, against the same server
   * speaking HTTP/1.1 alone, as a server without HTTP/2 does. Switching
   * cuts the open connections; the event stream comes back before the calls
   * start, so that its handshake does not count, and again after HTTP/2 is
   * back.
   */
  async callsOverHttp1(engine, launch) {
    const switchTo = async (http2) => {
      const before = new Set((await this.control.streams()).map((s) => s.id));
      await this.control.call('POST', '/protocols', { http2 });
      await until(async () => {
        const open = (await this.control.streams()).filter((s) => s.email === PERSON);
        return open.length === 1 && !before.has(open[0].id);
      }, { timeout: 30000, interval: 100, what: `${engine.name}'s event stream back after the switch` });
    };
    await switchTo(false);
    try {
      await this.calls(engine, launch, 'calls-h1', this.counts.parallel);
    } finally {
      await switchTo(true);
    }
  }

  /** Posts `count` messages as `author`, `parallel` at a time (or paced at `rate` a second); answers the last one. */
  async post(conversation, author, count, { rate, parallel = 1 }) {
    const started = clock();
    let next = 0;
    let last = null;
    const worker = async () => {
      for (let n = next++; n < count; n = next++) {
        if (rate !== undefined) {
          const wait = started + (n * 1000) / rate - clock();
          if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        }
        const body = `${n + 1}: a message that arrives while the conversation is open, about as long as most.`;
        const message = await this.control.postMessage({ conversation, author, body });
        if (last === null || message.id > last.id) last = message;
      }
    };
    await Promise.all(Array.from({ length: parallel }, worker));
    return last;
  }

  /**
   * The open conversation receiving live messages: the page's memory before
   * and after `live` of them at `live-rate` a second; then the time from a
   * live message's packet to its row painted with more and more messages
   * loaded. The last two conversations of the seed serve, which the
   * scrolling above never reaches; the one open before is open again at the
   * end, as the next launch expects.
   */
  async timeline(engine, launch) {
    const c = this.counts;
    const live = `c${SEED.conversations}`;
    const history = `c${SEED.conversations - 1}`;
    const { open, peers: [livePeer, historyPeer] } = await inPage(launch, peersOf, [live, history]);
    if (!this.grown) {
      this.log('giving one conversation a longer history');
      await this.post(history, historyPeer, Math.max(0, c.loaded.at(-1) + MESSAGE_PAGE - SEED.messages), { parallel: 8 });
      this.grown = true;
    }
    await inPage(launch, showRows, { open: live, total: 0 });
    await new Promise((r) => setTimeout(r, LIVE_SETTLE_MS));
    const before = launch.memoryByProcess();
    const newest = await this.post(live, livePeer, c.live, { rate: c['live-rate'] });
    await until(async () => (await inPage(launch, newestRow)).id === newest.id, { timeout: 120000, interval: 1000, what: `${engine.name}: the newest live message` });
    await inPage(launch, showRows, { total: 0 });
    await new Promise((r) => setTimeout(r, LIVE_SETTLE_MS));
    const after = launch.memoryByProcess();
    const growth = (key) => ((after.reduce((t, p) => t + p[key], 0) - before.reduce((t, p) => t + p[key], 0)) * 1000) / c.live;
    this.note(engine, 'live-growth', growth('pss'));
    this.note(engine, 'live-growth-anonymous', growth('anonymous'));
    this.live.push({ engine: engine.name, messages: c.live, rows: (await inPage(launch, newestRow)).rows, before, after });

    await inPage(launch, showRows, { open: history, total: 0 });
    await inPage(launch, () => __BENCH__.watchRows());
    for (const total of c.loaded) {
      const rows = await inPage(launch, showRows, { total });
      if (rows < total) throw new Error(`${engine.name}: only ${rows} messages of ${history} to load`);
      const times = [];
      for (let trial = 0; trial < c.trials; trial += 1) {
        const message = await this.post(history, historyPeer, 1, {});
        const ms = await inPage(launch, ({ id }) => __BENCH__.rowTime(id, 20000), { id: message.id });
        if (ms === null) this.log(`${engine.name}: no time for the live message ${message.id} with ${rows} loaded`);
        else times.push(ms);
        await inPage(launch, showRows, { total: 0 });
      }
      this.refreshes.push({ engine: engine.name, loaded: total, times });
      if (times.length > 0) this.note(engine, `refresh-${total}`, median(times));
    }
    await inPage(launch, () => __BENCH__.unwatchRows());
    if (open) await inPage(launch, showRows, { open, total: 0 });
  }

  /** The returning user's launch and everything measured in that window. */
  async session(engine, profile) {
    const c = this.counts;
    const { launch, mark, ms } = await this.launchTo(engine, profile, 'workspace', { signedIn: true });
    try {
      this.note(engine, 'launch-workspace', ms);
      if (this.opts['timeline-only']) {
        await this.timeline(engine, launch);
        return;
      }
      if (this.opts['calls-only']) {
        await this.calls(engine, launch, 'calls-1', 1);
        await this.calls(engine, launch, 'calls-n', c.parallel);
        await this.callsOverHttp1(engine, launch);
        return;
      }
      await new Promise((r) => setTimeout(r, Math.max(0, mark + c.settle * 1000 - clock())));
      this.note(engine, 'memory-idle', launch.memory());
      this.note(engine, 'processes', launch.processes().length);
      const seen = await inPage(launch, scrollThrough, c.scroll);
      if (seen < c.scroll) throw new Error(`${engine.name}: only ${seen} messages to scroll through`);
      this.note(engine, 'memory-scrolled', launch.memory());
      await this.calls(engine, launch, 'calls-1', 1);
      await this.calls(engine, launch, 'calls-n', c.parallel);
      await this.callsOverHttp1(engine, launch);
      await this.control.waitForStreams(1, { email: PERSON, timeoutMs: 20000 });
      await this.packets(engine, launch, 'slow', c.slow, c['slow-rate'], c.slow);
      await this.packets(engine, launch, 'fast', c.fast, c['fast-rate'], c.fast);
      const before = launch.memoryByProcess();
      await this.packets(engine, launch, 'flood', c.flood, c['flood-rate'], 0);
      await new Promise((r) => setTimeout(r, 1000));
      this.note(engine, 'memory-flood', launch.memory());
      this.flood.push({ engine: engine.name, before, after: launch.memoryByProcess() });
      await this.timeline(engine, launch);
    } finally {
      await engine.end(launch);
    }
  }

  /** The returning user's launch alone, for a quick look at start-up. */
  async launchOnly(engine, profile) {
    const { launch, ms } = await this.launchTo(engine, profile, 'workspace', { signedIn: true });
    await engine.end(launch);
    this.note(engine, 'launch-workspace', ms);
  }

  async run() {
    const warm = new Map();
    for (const engine of this.engines) {
      this.log(`${engine.name}: preparing a returning user's profile`);
      warm.set(engine, await this.prime(engine));
    }
    for (let run = 0; run < this.counts.runs; run += 1) {
      // Taking turns at going first spreads the machine's moods over both.
      const order = run % 2 === 0 ? this.engines : [...this.engines].reverse();
      for (const engine of order) {
        this.log(`run ${run + 1}/${this.counts.runs}: ${engine.name}`);
        const { launch, ms } = await this.launchTo(engine, engine.profile(this.root), 'signin');
        await engine.end(launch);
        this.note(engine, 'launch-signin', ms);
        if (this.opts['launch-only']) await this.launchOnly(engine, warm.get(engine));
        else await this.session(engine, warm.get(engine));
      }
      this.afterRun?.();
    }
  }
}

const opts = options();
const comparison = new Comparison(opts);
const started = { at: new Date(), load: os.loadavg() };
const sizes = installedSizes(opts.install);
const report = () => {
  const text = `${table({ counts: opts.counts, seed: SEED, results: comparison.results, sizes, machine: machine(started) })}\n\n${legTable(comparison.legs)}`;
  if (opts.report) {
    writeFileSync(opts.report, `${text}\n`);
    writeFileSync(opts.report.replace(/\.md$/, '.json'), `${JSON.stringify({ counts: opts.counts, results: comparison.results, launches: comparison.launches, calls: comparison.callTimes, flood: comparison.flood, delays: comparison.delays, live: comparison.live, refreshes: comparison.refreshes, legs: comparison.legs }, null, 1)}\n`);
  }
  return text;
};
// Every finished run leaves the table of the runs so far.
comparison.afterRun = report;
try {
  await comparison.start();
  await comparison.run();
} finally {
  await comparison.stop();
}
process.stdout.write(`${report()}\n`);
