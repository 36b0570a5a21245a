// SPDX-License-Identifier: MIT
// Live updates: every event packet of the chat server reaches the controller,
// which also learns whether the live connection delivers and when the server
// has ended the sign-in. In a browser this module raises the notifications.
import { EVENTS, commands, listen, native } from './transport.mjs';

// Fixed pause before a failed connection attempt is tried again.
const RETRY_DELAY_MS = 5000;

const NOTIFICATION_TITLE = 'Quorvale Chat';
const NOTIFICATION_BODY = 'You have a new message. Open Chat to reply.';
const NOTIFICATION_ICON = '/art/satin/logo.webp';
const ALERTS_KEY = 'chat-alerts';

function removeListener(unlisten) {
  try {
    Promise.resolve(unlisten()).catch(() => {});
  } catch {
    // A listener that cannot be removed is ignored by its stopped subscription.
  }
}

export function subscribe({ api, packet, expired, connection }) {
  let stopped = false;
  let cursor;
  let retry = null;
  let unlisten = null;
  let source = null;

  function receive(data) {
    cursor = data.cursor;
    connection(true);
    packet(data);
  }

  function onShellEvent(event) {
    if (stopped) return;
    const payload = event?.payload;
    if (typeof payload !== 'object' || payload === null) return;
    if (payload.expired) expired();
    else if (payload.offline) connection(false);
    else receive(payload);
  }

  // The listener must be in place before the shell starts the stream, or the
  // first payloads of the new stream could be missed.
  async function connectShell() {
    if (unlisten) {
      removeListener(unlisten);
      unlisten = null;
    }
    const remove = await listen(EVENTS.chatEvent, onShellEvent);
    if (stopped) {
      // A stop came while the registration was under way.
      removeListener(remove);
    } else {
      unlisten = remove;
    }
    await commands.subscribe(cursor);
  }

  function connectBrowser() {
    source?.close();
    const stream = new EventSource(`/api/events/stream?after=${cursor}`);
    source = stream;
    stream.onmessage = (message) => {
      try {
        receive(JSON.parse(message.data));
      } catch {
        connection(false);
      }
    };
    stream.addEventListener('expired', () => {
      stream.close();
      expired();
    });
    stream.onerror = () => {
      connection(false);
      // A failing stream may hide an expired sign-in: the controller's api
      // signs the page out when this probe is answered with 401.
      try {
        Promise.resolve(api('/api/me')).catch(() => {});
      } catch {
        // The probe's outcome is of no interest here.
      }
      // The platform reconnects by itself after a network failure, but gives
      // up for good after a refused answer (an error status or another
      // content type). Then open a new stream from the latest cursor.
      if (stream.readyState === EventSource.CLOSED && source === stream) {
        source = null;
        schedule();
      }
    };
  }

  function schedule() {
    if (stopped || retry !== null) return;
    retry = setTimeout(attempt, RETRY_DELAY_MS);
  }

  async function attempt() {
    retry = null;
    try {
      if (cursor === undefined) cursor = (await api('/api/events')).data.cursor;
      if (stopped) return;
      if (native) await connectShell();
      else connectBrowser();
    } catch {
      // Nothing is shown for a failed attempt; it is tried again.
      schedule();
    }
  }

  attempt();

  return function stop() {
    stopped = true;
    if (retry !== null) clearTimeout(retry);
    retry = null;
    source?.close();
    source = null;
    if (unlisten) removeListener(unlisten);
    unlisten = null;
  };
}

export async function enableNotifications() {
  if (native) return commands.enable_alerts();
  if (!('Notification' in globalThis)) {
    throw new Error('This browser does not support desktop notifications.');
  }
  return (await Notification.requestPermission()) === 'granted';
}

function alertsOn() {
  try {
    return localStorage.getItem(ALERTS_KEY) === 'on';
  } catch {
    return false;
  }
}

// In the desktop the shell raises its own notification for the same message.
export function notify(conversation, open) {
  if (native) return;
  if (!('Notification' in globalThis)) return;
  if (Notification.permission !== 'granted') return;
  if (!alertsOn()) return;
  let shown;
  try {
    // The tag makes a newer notification of a conversation replace the older.
    shown = new Notification(NOTIFICATION_TITLE, {
      body: NOTIFICATION_BODY,
      tag: `chat-${conversation}`,
      icon: NOTIFICATION_ICON,
    });
  } catch {
    // Some browsers allow notifications only from a service worker.
    return;
  }
  shown.onclick = () => {
    globalThis.focus?.();
    open(conversation);
    shown.close();
  };
}
