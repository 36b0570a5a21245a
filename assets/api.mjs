// SPDX-License-Identifier: MIT
// The controller's one way to call the chat server's JSON API: JSON in and
// out, 304 as unchanged and 401 as the end of the session.
import { request } from './transport.mjs';

export const SESSION_ENDED = 'Your session ended. Sign in again.';
export const FAILED_ANSWER = 'Could not save. Your draft is still here; retry when connected.';

let sessionEnded = async () => {};

// The controller signs the page out here before the 401 reaches the caller.
export function whenSessionEnds(handler) {
  sessionEnded = handler;
}

export async function api(path, { method = 'GET', body, headers = {} } = {}) {
  const sent = { ...headers };
  const options = { method, headers: sent };
  if (body !== undefined) {
    sent['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await request(path, options);
  if (response.status === 401) {
    await sessionEnded();
    throw new Error(SESSION_ENDED);
  }
  if (response.status === 304) return { unchanged: true };
  const text = await response.text();
  let data;
  try {
    data = JSON.parse(text);
  } catch (failure) {
    // A proxy's error page is no sentence for the user; the parser's
    // message even less.
    if (!response.ok) throw new Error(FAILED_ANSWER);
    throw failure;
  }
  if (!response.ok) {
    const error = typeof data?.error === 'string' ? data.error : '';
    throw new Error(error !== '' ? error : FAILED_ANSWER);
  }
  return { data, etag: response.headers.get('etag') ?? undefined };
}
