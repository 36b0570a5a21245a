// SPDX-License-Identifier: MIT
// The program's page script itself, each case in a fresh page (a vm
// context) with a fake message channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { DELIVER_FUNCTION, FakeShell, MESSAGE_CHANNEL, runPageScript, settle } from './support/shell.mjs';

const page = (commands = {}) => {
  const context = vm.createContext({ setTimeout });
  const shell = new FakeShell(commands).install(context);
  return { shell, context, bridge: context.__SHELL__ };
};

// A page whose channel answers with `postMessage` itself.
const pageWithChannel = (postMessage) => {
  const context = vm.createContext({ webkit: { messageHandlers: { [MESSAGE_CHANNEL]: { postMessage } } } });
  context.window = context;
  runPageScript(context);
  return context.__SHELL__;
};

test('a call travels as JSON text and its answer is parsed in the page', async () => {
  const { shell, bridge } = page({ request: (args) => ({ status: 200, body: args.path, headers: { etag: '"e"' } }) });
  const answer = await bridge.core.invoke('request', { path: '/api/me' });
  assert.deepEqual(shell.calls, [{ name: 'request', args: { path: '/api/me' } }]);
  assert.equal(typeof answer, 'object');
  assert.deepEqual(Object.keys(answer), ['status', 'body', 'headers']);
  assert.deepEqual({ ...answer, headers: { ...answer.headers } }, { status: 200, body: '/api/me', headers: { etag: '"e"' } });
  // No arguments are the empty object.
  shell.commands.resume = () => false;
  assert.equal(await bridge.core.invoke('resume'), false);
  assert.deepEqual(shell.calls.at(-1), { name: 'resume', args: {} });
});

test('rejections reach the page as the failure value itself', async () => {
  const { bridge } = page({
    viewing: () => {
      throw 'Invalid argument `conversation` of command `viewing`: the key is missing';
    },
  });
  await assert.rejects(bridge.core.invoke('viewing'), (failure) => failure === 'Invalid argument `conversation` of command `viewing`: the key is missing');
  await assert.rejects(bridge.core.invoke('nothing'), (failure) => failure === 'Command nothing not found');
  // A channel error whose message is no JSON text keeps its message.
  await assert.rejects(pageWithChannel(() => Promise.reject(new Error('no answer'))).core.invoke('viewing', {}), (failure) => failure === 'no answer');
  await assert.rejects(pageWithChannel(() => {
    throw new Error('"closed"');
  }).core.invoke('viewing', {}), (failure) => failure === 'closed');
  // A channel that throws at once rejects too; the page script took the
  // channel before any page script ran, so the call still goes there.
  const { bridge: other, context: otherContext } = page();
  const channel = otherContext.webkit.messageHandlers[MESSAGE_CHANNEL];
  channel.postMessage = () => {
    throw new Error('"closed"');
  };
  await assert.rejects(other.core.invoke('viewing', {}), (failure) => failure === 'Command viewing not found');
});

test('arguments that cannot be written as JSON reject without a call', async () => {
  const { shell, bridge } = page({ viewing: () => null });
  const cyclic = {};
  cyclic.self = cyclic;
  for (const args of [{ n: 1n }, cyclic]) {
    await assert.rejects(bridge.core.invoke('viewing', args), (failure) => typeof failure === 'string');
  }
  assert.deepEqual(shell.calls, []);
});

test('an answer that is no JSON text rejects', async () => {
  const bridge = pageWithChannel(() => Promise.resolve({ status: 200 }));
  await assert.rejects(bridge.core.invoke('request', {}), (failure) => failure === 'The program sent an answer that is no JSON text.');
});

test('listeners get every event of their name until removed', async () => {
  const { shell, bridge, context } = page();
  const got = [];
  const remove = await bridge.event.listen('chat-event', (event) => got.push(['first', event]));
  await bridge.event.listen('chat-event', (event) => got.push(['second', event.id]));
  await bridge.event.listen('other', () => got.push(['other']));
  const [first, second] = shell.listeners;
  assert.deepEqual(shell.called('event:listen').map((call) => call.args), [{ event: 'chat-event' }, { event: 'chat-event' }, { event: 'other' }]);

  // The payload arrives as JSON text and keeps the order it was written in.
  context[DELIVER_FUNCTION]('chat-event', '{"cursor":7,"text":"x","events":[]}');
  assert.equal(got.length, 2);
  assert.deepEqual(got[0][1].event, 'chat-event');
  assert.equal(got[0][1].id, first.id);
  assert.deepEqual(Object.keys(got[0][1].payload), ['cursor', 'text', 'events']);
  assert.deepEqual(got[1], ['second', second.id]);

  assert.equal(await remove(), null);
  assert.deepEqual(shell.called('event:unlisten').map((call) => call.args), [{ event: 'chat-event', id: first.id }]);
  got.length = 0;
  context[DELIVER_FUNCTION]('chat-event', 'null');
  assert.deepEqual(got, [['second', second.id]]);
  // Events nobody listens to are not even parsed.
  context[DELIVER_FUNCTION]('unheard', 'not json');
});

test('a failing listener is reported and the others still run', async () => {
  const { shell, bridge, context } = page();
  const got = [];
  await bridge.event.listen('chat-event', () => {
    throw new Error('render failed');
  });
  await bridge.event.listen('chat-event', (event) => got.push(event.payload));
  context[DELIVER_FUNCTION]('chat-event', '{"cursor":1}');
  assert.equal(shell.reported.length, 1);
  assert.match(shell.reported[0].message, /render failed/u);
  assert.deepEqual(got.map((payload) => payload.cursor), [1]);
});

test('listening needs a function and a granted registration', async () => {
  const { shell, bridge } = page();
  await assert.rejects(bridge.event.listen('chat-event', 'handler'), (failure) => failure === 'The event handler must be a function.');
  shell.listenResult = () => Promise.reject('Command event:listen is not allowed');
  await assert.rejects(bridge.event.listen('chat-event', () => {}), (failure) => failure === 'Command event:listen is not allowed');
  assert.equal(shell.calls.length, 1);
});

test('the bridge cannot be replaced or changed by the page', async () => {
  const { bridge, context } = page();
  const check = vm.runInContext(
    `(() => {
      const before = window.__SHELL__;
      try { window.__SHELL__ = {}; } catch (e) {}
      try { __SHELL__.core.invoke = () => 1; } catch (e) {}
      try { window.${DELIVER_FUNCTION} = () => {}; } catch (e) {}
      return [before === window.__SHELL__, Object.isFrozen(__SHELL__), Object.isFrozen(__SHELL__.core),
        Object.isFrozen(__SHELL__.event), typeof window.${DELIVER_FUNCTION}];
    })()`,
    context,
  );
  assert.deepEqual([...check], [true, true, true, true, 'function']);
  // Running the script again defines nothing new.
  runPageScript(context);
  assert.equal(context.__SHELL__, bridge);
  await settle();
});

test('without the program\'s channel there is no bridge', () => {
  for (const handlers of [undefined, {}, { other: { postMessage: () => Promise.resolve('null') } }]) {
    const context = vm.createContext(handlers === undefined ? {} : { webkit: { messageHandlers: handlers } });
    context.window = context;
    runPageScript(context);
    assert.equal(context.__SHELL__, undefined);
  }
});
