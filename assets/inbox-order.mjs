// SPDX-License-Identifier: MIT
// Order of the inbox: the user's own arrangement, pinned conversations first.

// The conversations in display order: pinned group first, each group by the
// saved order (the last place of a repeated id counts), ids that the saved
// order lacks at the end of their group in server order.
export function orderedConversations(conversations, order, pinned) {
  const place = new Map();
  order.forEach((id, index) => place.set(id, index));
  const absent = order.length;
  const rank = (conversation) => place.get(conversation.id) ?? absent;
  const group = (conversation) => (pinned.has(conversation.id) ? 0 : 1);
  // The sort is stable, so ties keep the server's order.
  return [...conversations].sort((a, b) => group(a) - group(b) || rank(a) - rank(b));
}

// Moves `dragged` before or after `target` and returns the new display list.
// Dropping it next to a pinned row pins it, next to an unpinned row unpins
// it; the slot between the two groups leaves its pin state as it was.
export function moveConversation(ids, pinned, dragged, target, after) {
  if (dragged === target || !ids.includes(dragged) || !ids.includes(target)) return ids;
  const list = [...ids];
  list.splice(list.indexOf(dragged), 1);
  const at = list.indexOf(target) + (after ? 1 : 0);
  const hasNext = at < list.length;
  const hasPrevious = at > 0;
  if (hasNext && pinned.has(list[at])) pinned.add(dragged);
  else if (hasPrevious && !pinned.has(list[at - 1])) pinned.delete(dragged);
  list.splice(at, 0, dragged);
  return list;
}
