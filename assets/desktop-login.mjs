// SPDX-License-Identifier: MIT
// The browser half of the desktop sign-in. The program opens the browser at
// this page with a hand-off in the address fragment; the page keeps it in the
// tab's session storage while the user signs in to the server, then asks the
// signed-in user to approve and sends a one-time code to the program's
// loopback listener. Runs only in a browser.

const KEY = 'desktop-login';
const PREFIX = '#desktop=';
// As long as the program waits for the browser to come back.
const LIFETIME_MS = 5 * 60 * 1000;

const CHALLENGE = /^[A-Za-z0-9_-]{43}$/u;
const STATE = /^[a-f0-9]{64}$/u;

// The port and the state end up in the address the tab is sent to, so only a
// listener port and plain hexadecimal may pass: anything else could point the
// one-time code at another host.
function isHandoff(value) {
  return typeof value === 'object' && value !== null
    && CHALLENGE.test(String(value.challenge))
    && STATE.test(String(value.state))
    && typeof value.port === 'number' && Number.isInteger(value.port)
    && value.port >= 1024 && value.port <= 65535;
}

function decode(text) {
  // base64url to the standard alphabet; missing padding is accepted.
  const binary = atob(text.replaceAll('-', '+').replaceAll('_', '/'));
  return JSON.parse(binary);
}

function forget() {
  try {
    sessionStorage.removeItem(KEY);
  } catch {
    // Storage refused altogether: there is nothing kept to forget.
  }
}

export function rememberDesktopLogin() {
  if (!location.hash.startsWith(PREFIX)) return;
  try {
    const handoff = decode(location.hash.slice(PREFIX.length));
    if (!isHandoff(handoff)) throw new Error('not a hand-off');
    sessionStorage.setItem(KEY, JSON.stringify({ ...handoff, expires: Date.now() + LIFETIME_MS }));
  } catch {
    forget();
  }
  // The hand-off leaves the address bar and the history either way.
  history.replaceState(null, '', '/');
}

function callbackAddress(offer, code) {
  return `http://127.0.0.1:${offer.port}/callback?code=${encodeURIComponent(code)}&state=${offer.state}`;
}

export function offerDesktopLogin(api, email) {
  let offer;
  try {
    offer = JSON.parse(sessionStorage.getItem(KEY));
  } catch {
    // An unreadable offer is neither shown nor removed.
    return;
  }
  if (offer === null || !isHandoff(offer) || !(offer.expires >= Date.now())) {
    forget();
    return;
  }
  const dialog = document.getElementById('desktop-login-dialog');
  const approve = document.getElementById('desktop-login-approve');
  const status = document.getElementById('desktop-login-status');
  document.getElementById('desktop-login-account').textContent = email;
  if (!dialog.open) dialog.showModal();
  document.getElementById('desktop-login-cancel').onclick = () => {
    forget();
    dialog.close();
  };
  approve.onclick = async () => {
    approve.disabled = true;
    try {
      const { data } = await api('/api/desktop/authorize', { method: 'POST', body: { challenge: offer.challenge } });
      forget();
      location.assign(callbackAddress(offer, String(data.code)));
    } catch (failure) {
      // The offer stays, so Approve can be tried again.
      status.textContent = failure?.message ?? String(failure);
      approve.disabled = false;
    }
  };
}
