// SPDX-License-Identifier: MIT
// The transport inside the desktop shell: the bridge object exists before the
// module is evaluated, as the shell guarantees.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeShell, element, fakeDocument, settle } from './support/shell.mjs';

const shell = new FakeShell().install();
const page = fakeDocument('quorvale://localhost/index.html');
globalThis.document = page;
let reloads = 0;
globalThis.location = { reload: () => (reloads += 1) };

const { native, invoke, commands, listen, EVENTS, request, desktopSignIn } = await import('../../assets/transport.mjs');

beforeEach(() => {
  shell.calls.length = 0;
  shell.commands = {};
  reloads = 0;
});

test('native is decided by the bridge object', () => {
  assert.equal(native, true);
});

test('invoke hands name and arguments to the bridge and passes bare rejections on', async () => {
  shell.commands.viewing = () => null;
  assert.equal(await invoke('viewing', { conversation: 'c1' }), null);
  assert.deepEqual(shell.calls, [{ name: 'viewing', args: { conversation: 'c1' } }]);
  shell.commands.login = () => {
    throw 'Sign-in is already open in your browser.';
  };
  await assert.rejects(invoke('login'), (failure) => failure === 'Sign-in is already open in your browser.');
});

test('each command of the program sends its values under its keys, in their order', async (t) => {
  const cases = [
    { name: 'login', values: [], args: {} },
    { name: 'resume', values: [], args: {} },
    {
      name: 'request',
      values: ['/api/me', 'GET', null, { 'If-None-Match': '"v1"' }],
      args: { path: '/api/me', method: 'GET', body: null, headers: { 'If-None-Match': '"v1"' } },
    },
    { name: 'subscribe', values: [41], args: { after: 41 } },
    { name: 'viewing', values: ['c1'], args: { conversation: 'c1' } },
    { name: 'open_link', values: ['https://a.example/'], args: { url: 'https://a.example/' } },
    { name: 'enable_alerts', values: [], args: {} },
    { name: 'disable_alerts', values: [], args: {} },
  ];
  assert.deepEqual(Object.keys(commands), cases.map((c) => c.name));
  assert.equal(Object.isFrozen(commands), true);
  for (const { name, values, args } of cases) {
    await t.test(name, async () => {
      shell.calls.length = 0;
      shell.commands[name] = () => `answer of ${name}`;
      assert.equal(await commands[name](...values), `answer of ${name}`);
      assert.deepEqual(shell.calls, [{ name, args }]);
      // The keys go in the order the program reads them.
      assert.deepEqual(Object.keys(shell.calls[0].args), Object.keys(args));
    });
  }
  await t.test('a rejection arrives as the bare failure text', async () => {
    shell.commands.viewing = () => {
      throw 'Invalid argument `conversation` of command `viewing`: the key is missing';
    };
    await assert.rejects(commands.viewing(), (failure) => failure === 'Invalid argument `conversation` of command `viewing`: the key is missing');
    assert.deepEqual(shell.called('viewing').at(-1), { name: 'viewing', args: {} });
  });
});

test('listen registers for the program\'s events and refuses any other name', async (t) => {
  assert.deepEqual({ ...EVENTS }, { chatEvent: 'chat-event', openConversation: 'open-conversation' });
  await t.test('a declared event', async () => {
    shell.listeners.length = 0;
    const got = [];
    const stop = await listen(EVENTS.openConversation, (event) => got.push(event.payload));
    assert.equal(shell.active('open-conversation').length, 1);
    shell.emit('open-conversation', 'c7');
    assert.deepEqual(got, ['c7']);
    await stop();
    assert.equal(shell.active('open-conversation').length, 0);
  });
  await t.test('a name the program never sends', async () => {
    shell.listeners.length = 0;
    shell.calls.length = 0;
    await assert.rejects(listen('chat-events', () => {}), { message: 'The program sends no event chat-events.' });
    await assert.rejects(listen(undefined, () => {}), { message: 'The program sends no event undefined.' });
    assert.deepEqual(shell.calls, []);
  });
});

test('request builds the command arguments from the options', async (t) => {
  const cases = [
    { name: 'only a path', options: undefined, want: { method: 'GET', body: null, headers: {} } },
    { name: 'empty method and empty body', options: { method: '', body: '' }, want: { method: 'GET', body: null, headers: {} } },
    {
      name: 'all options',
      options: { method: 'POST', body: '{"body":"hi"}', headers: { 'Content-Type': 'application/json' } },
      want: { method: 'POST', body: '{"body":"hi"}', headers: { 'Content-Type': 'application/json' } },
    },
    {
      name: 'conditional load',
      options: { headers: { 'If-None-Match': '"v1"' } },
      want: { method: 'GET', body: null, headers: { 'If-None-Match': '"v1"' } },
    },
  ];
  for (const { name, options, want } of cases) {
    await t.test(name, async () => {
      shell.calls.length = 0;
      shell.commands.request = () => ({ status: 200, body: '{}', headers: {} });
      await request('/api/conversations', options);
      assert.deepEqual(shell.calls, [{ name: 'request', args: { path: '/api/conversations', ...want } }]);
    });
  }
});

test('request turns the answer into a response object', async (t) => {
  await t.test('200 with a body and an entity tag', async () => {
    shell.commands.request = () => ({ status: 200, body: '[{"id":1}]', headers: { etag: '"abc"' } });
    const response = await request('/api/conversations/c1/messages');
    assert.equal(response.status, 200);
    assert.equal(response.ok, true);
    assert.equal(response.headers.get('ETag'), '"abc"');
    assert.deepEqual(await response.json(), [{ id: 1 }]);
  });
  await t.test('304 has no body but keeps its entity tag', async () => {
    shell.commands.request = () => ({ status: 304, body: '', headers: { etag: '"abc"' } });
    const response = await request('/api/conversations/c1/messages');
    assert.equal(response.status, 304);
    assert.equal(response.body, null);
    assert.equal(response.headers.get('etag'), '"abc"');
  });
  await t.test('401 is a response, not a failure', async () => {
    shell.commands.request = () => ({ status: 401, body: '{"error":"Sign in."}', headers: {} });
    const response = await request('/api/me');
    assert.equal(response.status, 401);
    assert.equal(response.ok, false);
    assert.deepEqual(await response.json(), { error: 'Sign in.' });
  });
  for (const status of [204, 205]) {
    await t.test(`${status} cannot carry its body and is refused`, async () => {
      shell.commands.request = () => ({ status, body: '', headers: {} });
      await assert.rejects(request('/api/conversations/c1/read', { method: 'PUT' }), TypeError);
    });
  }
  await t.test('a command rejection reaches the caller unchanged', async () => {
    shell.commands.request = () => {
      throw 'Invalid API path.';
    };
    await assert.rejects(request('/etc/passwd'), (failure) => failure === 'Invalid API path.');
  });
});

test('desktopSignIn reloads only after the sign-in completed', async (t) => {
  await t.test('success', async () => {
    shell.commands.login = () => null;
    await desktopSignIn();
    // No arguments reach the program as the empty object.
    assert.deepEqual(shell.called('login'), [{ name: 'login', args: {} }]);
    assert.equal(reloads, 1);
  });
  await t.test('failure', async () => {
    shell.commands.login = () => {
      throw 'Sign-in timed out. Click Sign in to try again.';
    };
    await assert.rejects(desktopSignIn(), (failure) => failure === 'Sign-in timed out. Click Sign in to try again.');
    assert.equal(reloads, 0);
  });
});

test('web links open in the system browser', async (t) => {
  assert.equal(page.listeners.filter((l) => l.type === 'click').length, 1, 'one click listener');
  const cases = [
    { name: 'https link', href: 'https://quorvale.com/', url: 'https://quorvale.com/' },
    { name: 'http link with a path', href: 'http://a.example/x?y=1', url: 'http://a.example/x?y=1' },
    { name: 'http scheme glued to a host', href: 'http:a.example', url: 'http://a.example/' },
    { name: 'upper-case scheme', href: 'HTTPS://a.example/', url: null },
    { name: 'other scheme', href: 'mailto:ana@quorvale.com', url: null },
    { name: 'page-relative link', href: '/', url: null },
    { name: 'no href', href: undefined, url: null },
  ];
  for (const { name, href, url } of cases) {
    await t.test(name, async () => {
      shell.calls.length = 0;
      shell.commands.open_link = () => null;
      const link = element('a', href === undefined ? {} : { href }, page);
      const event = page.click(link);
      await settle();
      assert.equal(event.defaultPrevented, url !== null);
      assert.deepEqual(shell.called('open_link'), url === null ? [] : [{ name: 'open_link', args: { url } }]);
    });
  }
  await t.test('a click inside a link counts as a click on it', async () => {
    shell.calls.length = 0;
    shell.commands.open_link = () => null;
    const image = element('img', {}, element('span', {}, element('a', { href: 'https://a.example/' }, page)));
    assert.equal(page.click(image).defaultPrevented, true);
    assert.equal(shell.called('open_link').length, 1);
  });
  await t.test('a middle click opens the link outside; a right click does not', async () => {
    shell.calls.length = 0;
    shell.commands.open_link = () => null;
    const link = element('a', { href: 'https://a.example/doc' }, page);
    assert.equal(page.click(link, { type: 'auxclick', button: 1 }).defaultPrevented, true);
    assert.deepEqual(shell.called('open_link'), [{ name: 'open_link', args: { url: 'https://a.example/doc' } }]);
    assert.equal(page.click(link, { type: 'auxclick', button: 2 }).defaultPrevented, false);
    assert.equal(shell.called('open_link').length, 1);
  });
  await t.test('a click outside any link does nothing', async () => {
    shell.calls.length = 0;
    assert.equal(page.click(element('button', {}, page)).defaultPrevented, false);
    assert.equal(shell.calls.length, 0);
  });
  await t.test('a refused link is swallowed', async () => {
    shell.commands.open_link = () => {
      throw 'Only web links may be opened.';
    };
    assert.equal(page.click(element('a', { href: 'https://user:pw@a.example/' }, page)).defaultPrevented, true);
    await settle();
  });
});
