// SPDX-License-Identifier: MIT
// Where a call's and a packet's time goes in the program: the notes of its
// trace (QUORVALE_LEG_TRACE, see shell/src/platform/trace/leg_trace.hpp)
// beside the page's own times, all in the wall clock, split into legs.
import { percentile } from './stats.mjs';

/** The trace's lines as notes {leg, at (ms), thread, key, detail}, in time order. */
export function readTrace(text) {
  const notes = [];
  for (const line of text.split('\n')) {
    const [leg, ns, thread, key, ...detail] = line.split(' ');
    if (!leg || ns === undefined) continue;
    // Nanoseconds since the epoch lose nothing in a BigInt; milliseconds
    // with fractions in a double then keep tenths of a microsecond.
    const big = BigInt(ns);
    notes.push({ leg, at: Number(big / 1000n) / 1000, thread: Number(thread), key, detail: detail.join(' ') });
  }
  return notes.sort((a, b) => a.at - b.at);
}

// The index of the first note at or after `at`.
function firstAt(notes, at) {
  let low = 0;
  let high = notes.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (notes[mid].at < at) low = mid + 1; else high = mid;
  }
  return low;
}

// The legs of a call, between the page's start and end and the notes.
export const CALL_LEGS = [
  ['page → native message', 'start', 'call-received'],
  ['main thread → task on a worker', 'call-received', 'task-started'],
  ['task → transfer in libcurl', 'task-started', 'transfer-added'],
  ['request to the answer\'s head', 'transfer-added', 'head-arrived'],
  ['answer\'s body', 'head-arrived', 'transfer-ended'],
  ['transfer end → command answer', 'transfer-ended', 'answer-ready'],
  ['answer → its turn on the main thread', 'answer-ready', 'answer-on-main'],
  ['answer into WebKit', 'answer-on-main', 'answer-handed'],
  ['WebKit → page\'s response object', 'answer-handed', 'response'],
  ['page reads the body', 'response', 'end'],
  ['whole call', 'start', 'end'],
];

/**
 * Each call of a run one at a time, split into its legs: `page` holds the
 * page's starts, ends and response times (wall clock, ms), in call order,
 * and the calls are the only page messages meanwhile, so the n-th message
 * is the n-th call. A call whose notes are not all there, or whose window
 * holds another transfer's start (the event stream's reconnect), is left
 * out. Answers one record of points per call.
 */
export function callPoints(notes, page) {
  const calls = [];
  const received = notes.filter((n) => n.leg === 'call-received');
  const after = (leg, at, test = () => true) => {
    for (let j = firstAt(notes, at); j < notes.length; j += 1) {
      if (notes[j].leg === leg && test(notes[j])) return notes[j];
    }
    return undefined;
  };
  for (let i = 0; i < page.starts.length && i < received.length; i += 1) {
    const message = received[i];
    const key = (n) => n.key === message.key;
    const task = after('task-started', message.at, (n) => n.detail === 'request');
    const ready = after('answer-ready', message.at, key);
    const onMain = ready && after('answer-on-main', ready.at, key);
    const handed = onMain && after('answer-handed', onMain.at, key);
    if (!task || !handed) continue;
    const added = [];
    for (let j = firstAt(notes, task.at); j < notes.length && notes[j].at <= ready.at; j += 1) {
      if (notes[j].leg === 'transfer-added') added.push(notes[j]);
    }
    if (added.length !== 1) continue;
    const transfer = (n) => n.key === added[0].key;
    const head = after('head-arrived', added[0].at, transfer);
    const ended = head && after('transfer-ended', head.at, transfer);
    if (!ended || ended.at > ready.at) continue;
    calls.push({
      start: page.starts[i], end: page.ends[i], response: page.responses[i],
      'call-received': message.at, 'task-started': task.at, 'transfer-added': added[0].at,
      'head-arrived': head.at, 'transfer-ended': ended.at, 'answer-ready': ready.at,
      'answer-on-main': onMain.at, 'answer-handed': handed.at,
      // How many of the runtime's threads the call's native steps ran on.
      threads: new Set([task, added[0], head, ended, ready].map((n) => n.thread)).size,
    });
  }
  return calls;
}

// The legs of a live packet, from the fake server's write to the page's listener.
export const PACKET_LEGS = [
  ['server write → chunk read by libcurl', 'sent', 'body-chunk'],
  ['chunk → call into the page', 'body-chunk', 'page-call-ready'],
  ['call → its turn on the main thread', 'page-call-ready', 'page-call-on-main'],
  ['call into WebKit', 'page-call-on-main', 'page-call-handed'],
  ['WebKit → page listener', 'page-call-handed', 'at'],
  ['whole packet', 'sent', 'at'],
];

/**
 * Each packet, in order, with the notes of the program's call into the page
 * that carried it: the packets are the only calls into the page meanwhile,
 * and they reach it in the order they were made. `stamps` holds each
 * packet's [sent, at] (wall clock, ms).
 */
export function packetPoints(notes, stamps) {
  const ready = notes.filter((n) => n.leg === 'page-call-ready');
  const byKey = (leg) => {
    const map = new Map();
    for (const n of notes) if (n.leg === leg) (map.get(n.key) ?? map.set(n.key, []).get(n.key)).push(n);
    return map;
  };
  const onMain = byKey('page-call-on-main');
  const handed = byKey('page-call-handed');
  const chunks = notes.filter((n) => n.leg === 'body-chunk');
  // Calls made before the first packet (an opening packet of a stream) are not the packets'.
  const first = ready.findIndex((n) => stamps.length > 0 && n.at >= stamps[0][0] - 1);
  if (first < 0) return [];
  const points = [];
  let chunk = 0;
  for (let i = 0; i < stamps.length && first + i < ready.length; i += 1) {
    const call = ready[first + i];
    const main = onMain.get(call.key)?.find((n) => n.at >= call.at);
    const given = handed.get(call.key)?.find((n) => n.at >= call.at);
    while (chunk + 1 < chunks.length && chunks[chunk + 1].at <= call.at) chunk += 1;
    if (!main || !given || chunks.length === 0 || chunks[chunk].at > call.at) continue;
    const [sent, at] = stamps[i];
    points.push({ sent, at, 'body-chunk': chunks[chunk].at, 'page-call-ready': call.at, 'page-call-on-main': main.at, 'page-call-handed': given.at });
  }
  return points;
}

/** Each leg's p50, p90 and p99 over the points, and how many points had it. */
export function legDistribution(points, legs) {
  return legs.map(([name, from, to]) => {
    const values = points.map((p) => p[to] - p[from]).filter(Number.isFinite);
    if (values.length === 0) return { leg: name, count: 0 };
    return { leg: name, count: values.length, p50: percentile(values, 50), p90: percentile(values, 90), p99: percentile(values, 99), max: percentile(values, 100) };
  });
}

/** The legs of the slowest points (the tail), leg by leg. */
export function slowest(points, legs, total, n = 10) {
  const [, from, to] = legs.find(([name]) => name === total);
  return [...points].sort((a, b) => (b[to] - b[from]) - (a[to] - a[from])).slice(0, n)
    .map((p) => Object.fromEntries(legs.map(([name, f, t]) => [name, Number((p[t] - p[f]).toFixed(3))])));
}
