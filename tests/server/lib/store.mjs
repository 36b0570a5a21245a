// SPDX-License-Identifier: MIT
// In-memory chat data: people, direct conversations, messages, read marks,
// invitation batches and the event log that feeds the live stream.

import { createHash } from 'node:crypto';
import { HttpError } from './http-util.mjs';
import { PEOPLE, bulkSeed, seedConversations } from './seed.mjs';

/** The six reactions the page offers, in display order. */
export const REACTIONS = ['👍', '❤️', '😂', '🎉', '👀', '✅'];
export const MESSAGE_PAGE_SIZE = 50;
export const SEARCH_WINDOW = 5000;
export const MAX_MESSAGE_LENGTH = 4000;
export const MAX_NICKNAME_LENGTH = 40;
/** Events kept for streams that reconnect; an older cursor gets a reset packet. */
export const EVENT_LOG_LIMIT = 2000;
/** What the page can find a delivery in. */
export const DELIVERY_STATUSES = ['draft', 'sending', 'sent', 'uncertain'];
/** How the stand-in e-mail provider can take a delivery besides accepting it. */
export const DELIVERY_OUTCOMES = ['fail', 'unconfirmed'];

const MINUTE = 60_000;

export class Store {
  /** `bulk` ({conversations, messages}) lays down data of that size instead of the small company. */
  constructor({ bulk = null } = {}) {
    this.listeners = new Set();
    this.bulk = bulk;
    this.reset();
  }

  #seed() {
    if (this.bulk) return bulkSeed(this.bulk.conversations, this.bulk.messages);
    return { people: PEOPLE, conversations: seedConversations() };
  }

  /** Lays the seeded data down again; the event cursor starts over at 0. */
  reset() {
    const now = Date.now();
    const seed = this.#seed();
    this.people = new Map(seed.people.map((p) => [p.email, { ...p }]));
    this.conversations = new Map();
    this.messages = new Map();
    this.reads = new Map();
    this.invitations = [];
    // Recipient address (lower case) to the outcomes its next deliveries meet.
    this.deliveryOutcomes = new Map();
    this.events = [];
    this.cursor = 0;
    this.nextMessageId = 1;
    this.nextConversationId = 1;
    this.nextInvitationId = 1;
    this.nextDeliveryId = 1;
    for (const thread of seed.conversations) {
      const conversation = this.#addConversation(thread.members, new Date(now - 24 * 60 * MINUTE), thread.id);
      const ids = [];
      for (const m of thread.messages) {
        const message = this.#addMessage(conversation, m.author, m.body, new Date(now - m.ago * MINUTE));
        message.edited = Boolean(m.edited);
        if (m.deleted) this.#markDeleted(message);
        for (const [emoji, who] of Object.entries(m.reactions ?? {})) message.reactions.set(emoji, new Set(who));
        ids.push(message.id);
      }
      for (const [email, index] of Object.entries(thread.read)) {
        if (index >= 0) this.reads.set(readKey(conversation.id, email), ids[index]);
      }
    }
    const highest = Math.max(0, ...[...this.conversations.keys()].map((id) => Number(/^c(\d+)$/.exec(id)?.[1] ?? 0)));
    this.nextConversationId = highest + 1;
  }

  // ---- people -------------------------------------------------------------

  person(email) {
    return this.people.get(email) ?? null;
  }

  account(email) {
    const p = this.person(email);
    return p ? { email: p.email, nickname: p.nickname } : null;
  }

  listPeople() {
    return [...this.people.values()]
      .map((p) => ({ email: p.email, nickname: p.nickname }))
      .sort((a, b) => a.nickname.localeCompare(b.nickname, 'en'));
  }

  setNickname(email, nickname) {
    if (typeof nickname !== 'string') throw new HttpError(400, 'Enter a nickname.');
    if (nickname.trim() === '') throw new HttpError(400, 'Enter a nickname.');
    if (nickname.length > MAX_NICKNAME_LENGTH) throw new HttpError(400, `Nicknames have at most ${MAX_NICKNAME_LENGTH} characters.`);
    const p = this.person(email);
    p.nickname = nickname;
    this.emit({ type: 'profile.updated', actor: email, conversation: '' }, null);
    return this.account(email);
  }

  // ---- conversations ------------------------------------------------------

  #addConversation(members, created, id = null) {
    const conversation = {
      id: id ?? `c${this.nextConversationId++}`,
      members: [...members],
      created,
      messages: [],
    };
    this.conversations.set(conversation.id, conversation);
    return conversation;
  }

  /** The conversation if `email` is one of its members; 404 otherwise, so ids of others leak nothing. */
  conversationFor(email, id) {
    const c = this.conversations.get(id);
    if (!c || !c.members.includes(email)) throw new HttpError(404, 'Conversation not found.');
    return c;
  }

  listConversations(email) {
    const mine = [...this.conversations.values()].filter((c) => c.members.includes(email));
    const activity = (c) => (c.messages.length ? c.messages[c.messages.length - 1].created.getTime() : c.created.getTime());
    mine.sort((a, b) => activity(b) - activity(a) || a.id.localeCompare(b.id));
    return mine.map((c) => this.#conversationView(c, email));
  }

  #conversationView(c, email) {
    const peerEmail = c.members.find((m) => m !== email) ?? email;
    const peer = this.person(peerEmail) ?? { email: peerEmail, nickname: peerEmail };
    const last = c.messages[c.messages.length - 1];
    const mark = this.reads.get(readKey(c.id, email)) ?? 0;
    const unread = c.messages.filter((m) => m.id > mark && m.author !== email && !m.deleted).length;
    return {
      id: c.id,
      peer: { nickname: peer.nickname, email: peer.email },
      latest: last ? { own: last.author === email, body: last.deleted ? 'Message deleted' : last.body } : null,
      unread,
    };
  }

  /** Finds or starts the direct conversation between two people. */
  directConversation(email, other) {
    if (typeof other !== 'string' || other === '') throw new HttpError(400, 'Choose a person.');
    const target = [...this.people.keys()].find((e) => e.toLowerCase() === other.toLowerCase());
    if (!target) throw new HttpError(404, 'That person is not in this company directory.');
    if (target === email) throw new HttpError(400, 'Choose someone other than yourself.');
    for (const c of this.conversations.values()) {
      if (c.members.includes(email) && c.members.includes(target)) return { conversation: c, created: false };
    }
    const c = this.#addConversation([email, target], new Date());
    this.emit({ type: 'conversation.created', actor: email, conversation: c.id }, c.members);
    return { conversation: c, created: true };
  }

  markRead(email, id, upTo) {
    const c = this.conversationFor(email, id);
    if (!Number.isSafeInteger(upTo) || upTo < 0) throw new HttpError(400, 'Give the id of the newest message read.');
    const newest = c.messages.length ? c.messages[c.messages.length - 1].id : 0;
    const key = readKey(c.id, email);
    const mark = Math.max(this.reads.get(key) ?? 0, Math.min(upTo, newest));
    if (mark !== (this.reads.get(key) ?? 0)) {
      this.reads.set(key, mark);
      this.emit({ type: 'conversation.read', actor: email, conversation: c.id }, [email]);
    }
    return { id: c.id, read: mark };
  }

  // ---- messages -----------------------------------------------------------

  #addMessage(conversation, author, body, created, clientId = null) {
    const message = {
      id: this.nextMessageId++,
      conversation: conversation.id,
      author,
      created,
      body,
      edited: false,
      deleted: false,
      clientId,
      reactions: new Map(),
    };
    conversation.messages.push(message);
    this.messages.set(message.id, message);
    return message;
  }

  #markDeleted(message) {
    message.deleted = true;
    message.body = '';
    message.reactions.clear();
  }

  messageView(m, viewer) {
    const view = {
      id: m.id,
      author: m.author,
      nickname: this.person(m.author)?.nickname ?? m.author,
      created: m.created.toISOString(),
      edited: m.edited,
      deleted: m.deleted,
      body: m.body,
    };
    if (!m.deleted) {
      view.reactions = REACTIONS.filter((e) => (m.reactions.get(e)?.size ?? 0) > 0).map((emoji) => ({
        emoji,
        count: m.reactions.get(emoji).size,
        mine: m.reactions.get(emoji).has(viewer),
      }));
    }
    return view;
  }

  /** One page of a conversation as the viewer sees it: newest, older than `before`, or a search. */
  listMessages(email, id, { q = '', before = null } = {}) {
    const c = this.conversationFor(email, id);
    let picked;
    if (q !== '') {
      const needle = q.toLowerCase();
      picked = c.messages.slice(-SEARCH_WINDOW).filter((m) => !m.deleted && m.body.toLowerCase().includes(needle)).slice(-MESSAGE_PAGE_SIZE);
    } else if (before !== null) {
      picked = c.messages.filter((m) => m.id < before).slice(-MESSAGE_PAGE_SIZE);
    } else {
      picked = c.messages.slice(-MESSAGE_PAGE_SIZE);
    }
    return picked.map((m) => this.messageView(m, email));
  }

  postMessage(email, id, body, clientId) {
    const c = this.conversationFor(email, id);
    const text = checkMessageBody(body).trim();
    if (clientId !== undefined && clientId !== null && (typeof clientId !== 'string' || clientId.length > 100)) {
      throw new HttpError(400, 'Invalid client id.');
    }
    if (clientId) {
      // A retried send carries the same client id: answer the message it already made.
      const earlier = c.messages.find((m) => m.author === email && m.clientId === clientId);
      if (earlier) return { message: earlier, created: false };
    }
    const message = this.#addMessage(c, email, text, new Date(), clientId || null);
    this.emit({ type: 'message.created', actor: email, conversation: c.id, message_id: message.id }, c.members);
    return { message, created: true };
  }

  /** The message if the viewer is a member of its conversation; 404 otherwise. */
  messageFor(email, id) {
    const m = this.messages.get(id);
    if (!m) throw new HttpError(404, 'Message not found.');
    this.conversationFor(email, m.conversation);
    return m;
  }

  react(email, id, emoji, active) {
    const m = this.messageFor(email, id);
    if (!REACTIONS.includes(emoji)) throw new HttpError(400, 'Choose one of the offered reactions.');
    if (typeof active !== 'boolean') throw new HttpError(400, 'Say whether the reaction is on or off.');
    if (m.deleted) throw new HttpError(409, 'This message was deleted.');
    const who = m.reactions.get(emoji) ?? new Set();
    if (active) who.add(email); else who.delete(email);
    if (who.size) m.reactions.set(emoji, who); else m.reactions.delete(emoji);
    this.emit({ type: 'reaction.updated', actor: email, conversation: m.conversation, message_id: m.id }, this.conversations.get(m.conversation).members);
    return m;
  }

  editMessage(email, id, body) {
    const m = this.messageFor(email, id);
    if (m.author !== email) throw new HttpError(403, 'You can only edit your own messages.');
    if (m.deleted) throw new HttpError(409, 'This message was deleted.');
    const text = checkMessageBody(body);
    if (text !== m.body) {
      m.body = text;
      m.edited = true;
    }
    this.emit({ type: 'message.updated', actor: email, conversation: m.conversation, message_id: m.id }, this.conversations.get(m.conversation).members);
    return m;
  }

  deleteMessage(email, id) {
    const m = this.messageFor(email, id);
    if (m.author !== email) throw new HttpError(403, 'You can only delete your own messages.');
    if (!m.deleted) {
      this.#markDeleted(m);
      this.emit({ type: 'message.deleted', actor: email, conversation: m.conversation, message_id: m.id }, this.conversations.get(m.conversation).members);
    }
    return m;
  }

  // ---- invitations --------------------------------------------------------

  listInvitations(email) {
    return this.invitations.filter((b) => b.owner === email).slice(-20).reverse().map(invitationView);
  }

  createInvitation(email, { recipients, note, client_id: clientId }, { demo, origin }) {
    if (!Array.isArray(recipients) || recipients.some((r) => typeof r !== 'string')) {
      throw new HttpError(400, 'List the e-mail addresses to invite.');
    }
    if (note !== undefined && typeof note !== 'string') throw new HttpError(400, 'The note must be text.');
    if ((note ?? '').length > 1000) throw new HttpError(400, 'Keep the note under 1,000 characters.');
    if (clientId !== undefined && clientId !== null && typeof clientId !== 'string') throw new HttpError(400, 'Invalid client id.');
    const seen = new Set();
    const list = [];
    for (const raw of recipients) {
      const address = raw.trim();
      if (address === '') continue;
      if (address.length > 254 || !/^[^\s@,;<>"]+@[^\s@,;<>"]+\.[^\s@,;<>"]+$/.test(address)) {
        throw new HttpError(400, `Check this address: ${address}`);
      }
      if (seen.has(address.toLowerCase())) continue;
      seen.add(address.toLowerCase());
      list.push(address);
    }
    if (list.length === 0) throw new HttpError(400, 'Add at least one e-mail address.');
    if (list.length > 20) throw new HttpError(400, 'Invite at most 20 people at a time.');
    if (clientId) {
      // The same preview asked for twice (a retry) gives the same batch.
      const earlier = this.invitations.find((b) => b.owner === email && b.clientId === clientId);
      if (earlier) return { batch: earlier, created: false };
    }
    const me = this.person(email);
    const text = [
      `${me.nickname} (${me.email}) invited you to Quorvale Chat, the private chat of the company.`,
      ...(note ? ['', note] : []),
      '',
      `Sign in with your company account at ${origin}/ to reply.`,
    ].join('\n');
    const batch = {
      id: `inv${this.nextInvitationId++}`,
      owner: email,
      clientId: clientId || null,
      created: new Date(),
      from: 'Quorvale Chat <invitations@quorvale.example>',
      reply_to: me.email,
      subject: `${me.nickname} invited you to Quorvale Chat`,
      text,
      deliveries: list.map((address) => ({ id: `d${this.nextDeliveryId++}`, email: address, status: 'draft' })),
      demo: Boolean(demo),
    };
    this.invitations.push(batch);
    return { batch, created: true };
  }

  deliver(email, batchId, deliveryId) {
    const batch = this.invitations.find((b) => b.id === batchId && b.owner === email);
    if (!batch) throw new HttpError(404, 'Invitation not found.');
    const delivery = batch.deliveries.find((d) => d.id === deliveryId);
    if (!delivery) throw new HttpError(404, 'Invitation not found.');
    if (batch.demo) throw new HttpError(409, 'Local demo: preview only. No emails will be sent.');
    // Delivering twice sends once: a retry after an unclear answer is safe.
    if (delivery.status !== 'sent') {
      const outcome = this.#nextOutcome(delivery.email);
      if (outcome === 'fail') {
        // The provider gave no answer: the e-mail may or may not have gone out.
        delivery.status = 'uncertain';
        throw new HttpError(502, 'The email provider did not answer. Retry safely.');
      }
      if (outcome === 'unconfirmed') {
        delivery.status = 'sending';
        return { ...delivery };
      }
      delivery.status = 'sent';
      delivery.sent = new Date().toISOString();
    }
    return { ...delivery };
  }

  /** Makes the next `times` deliveries to `address` meet `outcome` at the provider. */
  scriptDeliveries(address, outcome, times) {
    if (typeof address !== 'string' || address === '') throw new HttpError(400, 'Give the recipient `email`.');
    if (!DELIVERY_OUTCOMES.includes(outcome)) throw new HttpError(400, `\`outcome\` is one of ${DELIVERY_OUTCOMES.join(', ')}.`);
    if (!Number.isInteger(times) || times < 1) throw new HttpError(400, '`times` is a positive integer.');
    const key = address.toLowerCase();
    this.deliveryOutcomes.set(key, [...(this.deliveryOutcomes.get(key) ?? []), ...Array(times).fill(outcome)]);
  }

  #nextOutcome(address) {
    const queue = this.deliveryOutcomes.get(address.toLowerCase());
    if (!queue?.length) return 'sent';
    const outcome = queue.shift();
    if (queue.length === 0) this.deliveryOutcomes.delete(address.toLowerCase());
    return outcome;
  }

  /** A batch as it stands after earlier walks: each delivery at the status given. */
  addInvitation(email, deliveries, { demo = false, note = '', origin }) {
    if (!Array.isArray(deliveries) || deliveries.some((d) => !DELIVERY_STATUSES.includes(d?.status))) {
      throw new HttpError(400, `\`deliveries\` lists {email, status} with a status of ${DELIVERY_STATUSES.join(', ')}.`);
    }
    const { batch } = this.createInvitation(email, { recipients: deliveries.map((d) => d.email), note }, { demo, origin });
    if (batch.deliveries.length !== deliveries.length) throw new HttpError(400, 'Give each address once.');
    batch.deliveries.forEach((d, i) => { d.status = deliveries[i].status; });
    return batch;
  }

  // ---- events -------------------------------------------------------------

  /**
   * Appends an event to the log and hands it to the live streams.
   * `audience` lists the e-mails that may see it; null means everyone.
   */
  emit(fields, audience) {
    this.cursor += 1;
    const event = { id: this.cursor, ...fields };
    const entry = { event, audience: audience ? [...audience] : null };
    this.events.push(entry);
    if (this.events.length > EVENT_LOG_LIMIT) this.events.splice(0, this.events.length - EVENT_LOG_LIMIT);
    for (const listener of this.listeners) listener(entry);
    return event;
  }

  /** Events after `after` that `email` may see, or null when the log no longer reaches back that far. */
  eventsAfter(email, after) {
    const oldest = this.events.length ? this.events[0].event.id : this.cursor + 1;
    if (after + 1 < oldest) return null;
    return this.events.filter((e) => e.event.id > after && visibleTo(e, email)).map((e) => e.event);
  }

  /** A stable tag of an answer, so unchanged lists can be answered with 304. */
  static tag(value) {
    return `"${createHash('sha256').update(JSON.stringify(value)).digest('base64url').slice(0, 27)}"`;
  }
}

export function visibleTo(entry, email) {
  return entry.audience === null || entry.audience.includes(email);
}

function readKey(conversation, email) {
  return `${conversation}\n${email}`;
}

function checkMessageBody(body) {
  if (typeof body !== 'string' || body.trim() === '') throw new HttpError(400, 'Write a message first.');
  if (body.length > MAX_MESSAGE_LENGTH) throw new HttpError(400, `Messages have at most ${MAX_MESSAGE_LENGTH} characters.`);
  return body;
}

function invitationView(b) {
  return {
    id: b.id,
    created: b.created.toISOString(),
    from: b.from,
    reply_to: b.reply_to,
    subject: b.subject,
    text: b.text,
    deliveries: b.deliveries.map((d) => ({ ...d })),
    demo: b.demo,
  };
}

export { invitationView };
