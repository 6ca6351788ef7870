// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../auth/auth-store';
import { handleApiResponse } from '../api/rest';
import { caseOwner, createCaseOwner, currentCase, endCase, onCaseEnd, type CaseEnd } from './case-owner';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the case owner', () => {
  // Each way a case ends, as the window meets it.
  const enders: { name: string; reason: CaseEnd; end: () => Promise<void> }[] = [
    { name: 'start over', reason: 'start-over', end: async () => void endCase('start-over', 'chat') },
    { name: 'mode change', reason: 'mode-change', end: async () => void endCase('mode-change', 'chat') },
    { name: 'sign-out', reason: 'sign-out', end: async () => void endCase('sign-out') },
    {
      name: '401 to the held token',
      reason: 'unauthorized',
      end: async () => {
        await handleApiResponse(new Response('{"detail":"expired"}', { status: 401 }), 'tok-a').catch(() => {});
      },
    },
  ];

  it.each(enders)('$name: the started work goes stale and its stream aborts at once', async ({ reason, end }) => {
    useAuthStore.getState().setAuth('tok-a', { id: 'u1' } as never);
    const seen: CaseEnd[] = [];
    const off = onCaseEnd((r) => seen.push(r));
    const ticket = currentCase();
    // A stream open for the case: closed by the end itself, not at its next event.
    const closedWhileLive: boolean[] = [];
    ticket.signal.addEventListener('abort', () => closedWhileLive.push(ticket.live()));
    expect(ticket.live()).toBe(true);
    await end();
    expect(ticket.live()).toBe(false);
    expect(ticket.signal.aborted).toBe(true);
    expect(closedWhileLive).toEqual([false]);
    await flush();
    expect(seen).toEqual([reason]);

    const next = currentCase();
    expect(next.id).not.toBe(ticket.id);
    expect(next.live()).toBe(true);
    expect(next.signal.aborted).toBe(false);
    off();
  });

  it('a 401 about a token the window no longer holds leaves the case alone', async () => {
    useAuthStore.getState().setAuth('tok-new', { id: 'u2' } as never);
    const ticket = currentCase();
    await handleApiResponse(new Response('{}', { status: 401 }), 'tok-old').catch(() => {});
    expect(ticket.live()).toBe(true);
    expect(useAuthStore.getState().token).toBe('tok-new');
  });

  it('tells listeners who ended the case; one listener failing does not stop the others', () => {
    const owner = createCaseOwner();
    const calls: string[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    owner.onEnd(() => {
      throw new Error('boom');
    });
    const off = owner.onEnd((reason, ended, origin) => calls.push(`${reason}/${origin}/${ended.live()}`));
    owner.end('start-over', 'editor');
    owner.end('sign-out');
    off();
    owner.end('start-over', 'chat');
    expect(calls).toEqual(['start-over/editor/false', 'sign-out/session/false']);
  });

  it('the window has one owner', () => {
    expect(currentCase()).toBe(caseOwner.current());
  });
});
