// Shared set-up of the chat workflow's headless tests: a fake desktop, the workflow with the
// screen's callbacks as spies, single service calls replaced, and a hand-driven clock.
import { vi } from 'vitest';
import {
  createFlowContext,
  createWorkflowRuntime,
  type FlowContext,
  type WorkflowApi,
  type WorkflowClock,
  type WorkflowRuntime,
} from '../authoring';
import { useAppStore, type ChatMessage } from '../platform';
import type { FakeDesktop } from '../platform/testing';
import { setupDesktop } from './helpers';

/** A clock that moves only when told: timers and sleeps run in `advance`. */
export function manualClock(): WorkflowClock & { now(): number; advance(ms: number): Promise<void>; pending(): number } {
  let now = 0;
  let timers: { at: number; fn: () => void }[] = [];
  const after = (ms: number, fn: () => void) => {
    const timer = { at: now + ms, fn };
    timers.push(timer);
    return () => {
      timers = timers.filter((t) => t !== timer);
    };
  };
  return {
    now: () => now,
    pending: () => timers.length,
    after,
    sleep: (ms) => new Promise<void>((resolve) => after(ms, resolve)),
    async advance(ms) {
      const target = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= target).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((t) => t !== due);
        now = due.at;
        due.fn();
        await settle();
      }
      now = target;
    },
  };
}

/** Lets pending promise continuations run. */
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface WorkflowKit {
  desktop: FakeDesktop;
  rt: WorkflowRuntime;
  wf: WorkflowRuntime['ops'];
  clock: ReturnType<typeof manualClock>;
  screen: {
    triggerScreenshot: ReturnType<typeof vi.fn>;
    onAppendToInput: ReturnType<typeof vi.fn>;
    onReplaceInput: ReturnType<typeof vi.fn>;
    onGetInput: ReturnType<typeof vi.fn>;
  };
  /** A context of the current epoch, for calling a flow's functions directly. */
  ctx(): FlowContext;
  messages(): ChatMessage[];
  last(): ChatMessage;
  /** "role: content" per message, for reading the conversation in a failure. */
  lines(): string[];
}

export function setupWorkflow(
  options: { api?: Partial<WorkflowApi>; windows?: string[]; files?: Record<string, Record<string, unknown>>; input?: string } = {},
): WorkflowKit {
  const desktop = setupDesktop(['main', ...(options.windows ?? [])], options.files ?? {});
  const clock = manualClock();
  const screen = {
    triggerScreenshot: vi.fn(),
    onAppendToInput: vi.fn(),
    onReplaceInput: vi.fn(),
    onGetInput: vi.fn(() => options.input ?? ''),
  };
  const rt = createWorkflowRuntime(screen, { api: options.api, clock });
  const messages = () => useAppStore.getState().messages;
  return {
    desktop,
    rt,
    wf: rt.ops,
    clock,
    screen,
    ctx: () => createFlowContext(rt),
    messages,
    last: () => messages()[messages().length - 1]!,
    lines: () => messages().map((m) => `${m.role}: ${m.content}`),
  };
}
