// SPDX-License-Identifier: MIT
// The data every fresh start (and every reset) begins with: a small company
// whose people talk in direct conversations. Times are relative to the moment
// the data is laid down so that the timeline always looks recent.

export const COMPANY_DOMAIN = 'quorvale.example';

/** The three fictional accounts of the local demo sign-in, in the page's order. */
export const DEMO_ACCOUNTS = ['alex', 'jules', 'sam'];

export const PEOPLE = [
  { email: `alex@${COMPANY_DOMAIN}`, nickname: 'Alex Morgan' },
  { email: `jules@${COMPANY_DOMAIN}`, nickname: 'Jules Carter' },
  { email: `sam@${COMPANY_DOMAIN}`, nickname: 'Sam Okafor' },
  { email: `priya@${COMPANY_DOMAIN}`, nickname: 'Priya Raman' },
  { email: `lena@${COMPANY_DOMAIN}`, nickname: 'Lena Fischer' },
  { email: `tomas@${COMPANY_DOMAIN}`, nickname: 'Tomás Novák' },
];

const A = `alex@${COMPANY_DOMAIN}`;
const J = `jules@${COMPANY_DOMAIN}`;
const S = `sam@${COMPANY_DOMAIN}`;
const P = `priya@${COMPANY_DOMAIN}`;
const L = `lena@${COMPANY_DOMAIN}`;
const T = `tomas@${COMPANY_DOMAIN}`;

/**
 * Conversations with their messages, oldest first. `ago` is minutes before
 * the data is laid down. `read` gives each member's read mark as an index
 * into the conversation's messages (-1: nothing read).
 */
export function seedConversations() {
  const priyaThread = [];
  // Long enough that the newest page of 50 leaves older messages to load.
  for (let i = 1; i <= 72; i += 1) {
    const author = i % 3 === 0 ? A : P;
    priyaThread.push({ author, ago: 3000 - i * 30, body: `Release checklist item ${i}: ${i % 3 === 0 ? 'done on my side' : 'can you confirm?'}` });
  }
  return [
    {
      id: 'c1',
      members: [A, J],
      messages: [
        { author: J, ago: 300, body: 'Morning! Did the design review move to Thursday?' },
        { author: A, ago: 296, body: 'Yes, Thursday 10:00. Agenda is at https://intranet.quorvale.example/reviews/42' },
        { author: J, ago: 290, body: 'Great, thanks.', reactions: { '👍': [A] } },
        { author: A, ago: 120, body: 'I pushed the new colour tokens.', edited: true },
        { author: J, ago: 118, body: 'Oops, wrong chat.', deleted: true },
        { author: J, ago: 15, body: 'Looks lovely 🎉 Can we ship the dark theme too?', reactions: { '🎉': [A, J], '❤️': [A] } },
      ],
      read: { [A]: 4, [J]: 5 },
    },
    {
      id: 'c2',
      members: [A, S],
      messages: [
        { author: S, ago: 900, body: 'Lunch on Friday?' },
        { author: A, ago: 880, body: 'Sure. The usual place at 12:30?' },
        { author: S, ago: 45, body: 'Booked a table for four.' },
      ],
      read: { [A]: 1, [S]: 2 },
    },
    {
      id: 'c3',
      members: [J, S],
      messages: [
        { author: S, ago: 600, body: 'Jules, could you look at the onboarding copy?' },
        { author: J, ago: 590, body: 'On it this afternoon.' },
      ],
      read: { [J]: 1, [S]: 1 },
    },
    {
      id: 'c4',
      members: [A, P],
      messages: priyaThread,
      read: { [A]: priyaThread.length - 3, [P]: priyaThread.length - 1 },
    },
    {
      id: 'c5',
      members: [S, L],
      messages: [],
      read: {},
    },
    {
      id: 'c6',
      members: [A, T],
      messages: [
        { author: T, ago: 2000, body: 'Welcome aboard! Ping me about the build farm any time.' },
        { author: A, ago: 1990, body: 'Thanks Tomás, will do.', reactions: { '👍': [T] } },
      ],
      read: { [A]: 1, [T]: 1 },
    },
  ];
}

const WORDS = ['release', 'review', 'design', 'the build', 'tomorrow', 'customer', 'notes', 'draft', 'budget',
  'deploy', 'meeting', 'the roadmap', 'tests', 'feedback', 'a quick call', 'the numbers', 'lunch', 'slides'];

/** A colleague of the bulk data: `person01@…` and so on. */
function colleague(n) {
  const name = `person${String(n).padStart(2, '0')}`;
  return { email: `${name}@${COMPANY_DOMAIN}`, nickname: `Colleague ${String(n).padStart(2, '0')}` };
}

/**
 * Data of a given size for measurements: alex in `conversations` direct
 * conversations with as many colleagues, `messages` messages each, authors
 * taking turns, bodies of varied length, a reaction now and then and the
 * newest message of every third conversation unread. The same arguments always
 * give the same text.
 */
export function bulkSeed(conversations, messages) {
  const people = [...PEOPLE];
  const threads = [];
  for (let c = 1; c <= conversations; c += 1) {
    const peer = colleague(c);
    people.push(peer);
    const thread = [];
    for (let i = 1; i <= messages; i += 1) {
      // The colleague wrote the newest one.
      const author = (messages - i) % 2 === 0 ? peer.email : A;
      const words = Array.from({ length: 4 + ((i * 7 + c * 3) % 24) }, (_, w) => WORDS[(i * 5 + w * 3 + c) % WORDS.length]);
      // Conversations interleave in time, the first one the most recent.
      const ago = (messages - i) * 60 + c;
      thread.push({ author, ago, body: `${i}: ${words.join(' ')}.`, reactions: i % 7 === 0 ? { '👍': [A] } : undefined });
    }
    const unread = c % 3 === 0 ? 1 : 0;
    threads.push({
      id: `c${c}`,
      members: [A, peer.email],
      messages: thread,
      read: { [A]: messages - 1 - unread, [peer.email]: messages - 1 },
    });
  }
  return { people, conversations: threads };
}
