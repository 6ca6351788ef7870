// The shell over the framework's own injected script, with only WebKit's message handler
// stubbed: catches drift between what this module expects and what the page really gets.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import coreScript from '../../../framework/js/core.js?raw';
import { createPageBridge, createShell } from './index';

type Reply = { ok: unknown } | { err: string };

let messages: { cmd: string; args: unknown }[];
let reply: (cmd: string) => Reply;

interface Dispatchable {
  __dispatch(event: string, payload: unknown): void;
}

beforeAll(() => {
  window.__VQ_WINDOW__ = { label: 'main' };
  Object.defineProperty(window, 'webkit', {
    configurable: true,
    value: {
      messageHandlers: {
        vq: {
          postMessage: async (text: string) => {
            const msg = JSON.parse(text) as { cmd: string; args: unknown };
            messages.push(msg);
            return JSON.stringify(reply(msg.cmd));
          },
        },
      },
    },
  });
  // Runs the script the way native code injects it: as a plain script in the page.
  new Function(coreScript)();
});

beforeEach(() => {
  messages = [];
  reply = () => ({ ok: null });
});

const s = () => createShell(createPageBridge());

describe('the shell over core.js', () => {
  it('sends {cmd, args} and resolves with ok', async () => {
    reply = () => ({ ok: { x: 10, y: 20 } });
    await expect(s().outerPosition()).resolves.toEqual({ x: 10, y: 20 });
    expect(messages).toEqual([{ cmd: 'plugin:window|outer_position', args: { label: 'main' } }]);
  });

  it('rejects with the err text unchanged', async () => {
    reply = () => ({ err: 'Command plugin:store|save not allowed by ACL' });
    const store = s().loadStore('a.json');
    await expect(store).rejects.toBe('Command plugin:store|save not allowed by ACL');
  });

  it('sends an empty object for a command without arguments', async () => {
    reply = () => ({ ok: '0.5.1' });
    await expect(s().getAppVersion()).resolves.toBe('0.5.1');
    expect(messages).toEqual([{ cmd: 'get_app_version', args: {} }]);
  });

  it('subscribes, delivers dispatched events as (payload, event) and unsubscribes', async () => {
    const handler = vi.fn();
    const unlisten = await s().listen('report-final', handler);
    const vq = window.__VQ__ as unknown as Dispatchable;
    vq.__dispatch('report-final', { id: 'r1' });
    unlisten();
    vq.__dispatch('report-final', { id: 'r2' });

    expect(handler.mock.calls).toEqual([[{ id: 'r1' }, 'report-final']]);
    expect(messages).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'report-final' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'report-final' } },
    ]);
  });

  it('emits with the wire names of the event commands', async () => {
    await s().emit('a');
    await s().emitTo('panel', 'b', [1]);
    expect(messages).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'a', payload: null } },
      { cmd: 'plugin:event|emit_to', args: { target: 'panel', event: 'b', payload: [1] } },
    ]);
  });
});
