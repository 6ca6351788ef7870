// What every flow of the chat works with: the store, the message helpers, the service calls,
// the shell, the timers, and the case guard.
//
// A flow gets a fresh context for each operation. The context is bound to the case current
// when the operation began (the window's case owner, shared with the editor); a start over, a
// mode pick, a draft loaded from history, a sign-out or a refused session ends that case. From
// then on every write of the older context (store actions, messages, phase, step, the busy
// flag, the screen callbacks, its timers) is dropped and its streams are aborted, so work that
// finishes late (a generation, a look-up, an assessment, the consultation timer) never writes
// into the new case. Reads always see the current store.
import {
  currentCase,
  endCase,
  extractReportText,
  fetchConsultConfig,
  registerReset,
  runOcr,
  sendConsultMessage,
  shell,
  useAppStore,
  type AppState,
  type CaseEnd,
  type ChatMessage,
  type PastReport,
  type Patient,
  type ReportDraft,
  type SubMode,
} from '../../../platform';
import * as service from '../../service';
import { watchStream } from '../../service';
import { agentMessage, doctorMessage } from './messages';
import type { Phase } from './phases';
import type { Step } from './steps';

/** What the next screenshot holds. */
export type ScreenshotCategory = NonNullable<NonNullable<ChatMessage['categorySelect']>['selected']>;

/** The chat screen's four callbacks. */
export interface WorkflowOptions {
  /** Opens the screenshot overlay. */
  triggerScreenshot: () => void;
  /** Appends a text to the chat input. */
  onAppendToInput: (text: string) => void;
  /** Replaces the chat input's text. */
  onReplaceInput: (text: string) => void;
  /** The chat input's current text. */
  onGetInput: () => string;
}

export type ChatMode = AppState['mode'];

/** The operations the chat screen connects to its input and cards. */
export interface ChatWorkflow {
  startChat(mode?: ChatMode, subMode?: SubMode): Promise<void>;
  selectMode(mode: ChatMode): Promise<void>;
  selectSubMode(subMode: SubMode): Promise<void>;
  confirmCriteria(criteriaId: string): Promise<void>;
  confirmTemplate(templateId: string): Promise<void>;
  submitStructuredFindings(findings: Record<string, string | number | string[]>, freeText: string): Promise<void>;
  handleSend(text: string): Promise<void>;
  handleChoice(messageId: string, action: string): Promise<void>;
  processScreenshot(image: string): Promise<void>;
  confirmPatient(patient: Patient, pastReports: PastReport[]): Promise<void>;
  saveDraftEdit(draft: ReportDraft, messageId?: string): Promise<void>;
  /** With a target: the work-mode menu's pick, started once unsaved work is dealt with. */
  goHomeFromToolbar(target?: { mode: ChatMode; subMode?: SubMode }): Promise<void>;
  loadFromHistory(item: service.ReportQueueItem): Promise<void>;
  startScreenshotWithCategory(): Promise<void>;
  selectCategory(messageId: string, category: ScreenshotCategory): Promise<void>;
  cancelCategory(messageId: string): Promise<void>;
  onScreenshotOverlayCancelled(): Promise<void>;
  handleBoilerplateSaved(messageId: string): Promise<void>;
  handleCheckApproval(messageId: string, approvedIds: string[]): Promise<void>;
  generateTemplate(): Promise<void>;
}

/** The service and platform calls the flows make; tests replace single calls. */
export const DEFAULT_API = {
  ...service,
  runOcr,
  extractReportText,
  fetchConsultConfig,
  sendConsultMessage,
};
export type WorkflowApi = typeof DEFAULT_API;

/** Time as the flows see it (paced displays, delayed steps). Tests may give their own. */
export interface WorkflowClock {
  /** Milliseconds, for spacing displays by the same clock that sleeps. */
  now(): number;
  sleep(ms: number): Promise<void>;
  /** Runs `fn` after `ms`; the result cancels it. */
  after(ms: number, fn: () => void): () => void;
}

export const realClock: WorkflowClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  after: (ms, fn) => {
    const handle = setTimeout(fn, ms);
    return () => clearTimeout(handle);
  },
};

/** The patient intake's state of one workflow instance. */
export interface IntakeState {
  /** What the next screenshot holds. */
  nextCategory: ScreenshotCategory;
  /** Armed by the category question, run by its answer. */
  captureContinuation: ((category: ScreenshotCategory) => void) | null;
  /** The commit held back by the undated-report question. */
  pendingDateCommit: (() => Promise<void>) | null;
}

export const freshIntakeState = (): IntakeState => ({
  nextCategory: 'auto',
  captureContinuation: null,
  pendingDateCommit: null,
});

/** One workflow instance: what lives as long as the chat screen. */
export interface WorkflowRuntime {
  options: WorkflowOptions;
  api: WorkflowApi;
  clock: WorkflowClock;
  /** A stream that sends nothing for this long is given up. */
  stallMs: number;
  intake: IntakeState;
  /** The operations, so a flow can start over or hand over to another flow. */
  ops: ChatWorkflow;
  /** What the frame around the flows does for them. */
  frame: WorkflowFrame;
}

/** The frame's parts a flow calls (the frame opens the flows, so they reach it only through here). */
export interface WorkflowFrame {
  /** Ends the doctor's session in this window; resolves once its windows are closed. */
  endDoctorSession(): Promise<void>;
}

type ActionKeys = { [K in keyof AppState]: AppState[K] extends (...args: never[]) => unknown ? K : never }[keyof AppState];
/** The app store's actions. */
export type AppActions = Pick<AppState, ActionKeys>;

export interface FlowContext {
  readonly rt: WorkflowRuntime;
  readonly api: WorkflowApi;
  readonly ops: ChatWorkflow;
  readonly frame: WorkflowFrame;
  readonly intake: IntakeState;
  /** The chat screen's callbacks; dropped once stale. */
  readonly options: WorkflowOptions;
  /** The platform's shell (windows, invoke, store files). */
  readonly shell: typeof shell;

  /** The store as it is now. */
  state(): AppState;
  /** The store's actions; each is dropped once this context is stale. */
  readonly app: AppActions;
  /** Whether the case this context began in has not ended (start over, history load, sign-out, 401). */
  live(): boolean;
  /** Aborted when this context goes stale: for calls that can stop early (the streams). */
  readonly signal: AbortSignal;
  /**
   * A service stream's events, aborted when this context goes stale and failing with
   * `StreamStalledError` once it stays silent for the runtime's stall time.
   */
  stream<T>(open: (signal: AbortSignal) => AsyncIterable<T>): AsyncGenerator<T>;
  /**
   * Starts a new case (earlier contexts go stale, their streams abort) with a fresh intake state;
   * null starts the chat afresh within the window's case.
   */
  renew(reason?: CaseEnd | null): FlowContext;

  /** Posts a message; returns its id. */
  post(message: ChatMessage): string;
  agent(content: string, extra?: Partial<ChatMessage>): string;
  doctor(content: string, extra?: Partial<ChatMessage>): string;
  update(id: string, changes: Partial<ChatMessage>): void;
  /** Marks the choice taken on a message. */
  mark(messageId: string, action: string): void;
  /** The latest message that matches. */
  latest(match: (m: ChatMessage) => boolean): ChatMessage | undefined;

  phase(): string;
  setPhase(phase: Phase): void;
  step(step: Step): void;
  loading(on: boolean): void;

  sleep(ms: number): Promise<void>;
  /** Runs `fn` after `ms` unless the context is stale by then; the result cancels it. */
  later(ms: number, fn: () => void): () => void;
}

// The chat's own round within the window's case: the chat's first start ends only the chat's
// work, not a case the editor holds (the title bar's switch keeps it).
let round = 0;
let roundAbort = new AbortController();
registerReset(() => {
  round = 0;
  roundAbort = new AbortController();
});

/** The chat's work so far goes stale; with a reason, the window's case ends as well. */
export function endChatRound(reason: CaseEnd | null): void {
  round += 1;
  roundAbort.abort();
  roundAbort = new AbortController();
  if (reason) endCase(reason, 'chat');
}

// While the doctor's go-home question stands, a phase a late flow sets is what the question's
// "キャンセル" returns to, not the phase now: the doctor's answer must still be taken.
let phaseGate: ((phase: Phase) => boolean) | null = null;
export function setPhaseGate(gate: ((phase: Phase) => boolean) | null): void {
  phaseGate = gate;
}

/** Which case and round the chat is in now. */
export const currentEpoch = () => `${currentCase().id}.${round}`;

function eitherAborts(a: AbortSignal, b: AbortSignal): AbortSignal {
  if (a.aborted) return a;
  if (b.aborted) return b;
  const controller = new AbortController();
  const stop = () => controller.abort();
  a.addEventListener('abort', stop, { once: true });
  b.addEventListener('abort', stop, { once: true });
  return controller.signal;
}

export function createFlowContext(rt: WorkflowRuntime): FlowContext {
  const ticket = currentCase();
  const mine = round;
  const live = () => ticket.live() && round === mine;
  const signal = eitherAborts(ticket.signal, roundAbort.signal);
  const store = () => useAppStore.getState();

  const app = new Proxy({} as AppActions, {
    get: (_target, key: string) =>
      (...args: unknown[]) => {
        if (!live()) return;
        const action = (store() as unknown as Record<string, unknown>)[key];
        if (typeof action === 'function') (action as (...a: unknown[]) => void)(...args);
      },
  });

  const guardedOptions: WorkflowOptions = {
    triggerScreenshot: () => {
      if (live()) rt.options.triggerScreenshot();
    },
    onAppendToInput: (text) => {
      if (live()) rt.options.onAppendToInput(text);
    },
    onReplaceInput: (text) => {
      if (live()) rt.options.onReplaceInput(text);
    },
    onGetInput: () => rt.options.onGetInput(),
  };

  const post = (message: ChatMessage) => {
    app.addMessage(message);
    return message.id;
  };

  const ctx: FlowContext = {
    rt,
    api: rt.api,
    ops: rt.ops,
    frame: rt.frame,
    intake: rt.intake,
    options: guardedOptions,
    shell,
    state: store,
    app,
    live,
    signal,
    stream: (open) => watchStream(open, { clock: rt.clock, stallMs: rt.stallMs, signal }),
    renew: (reason = 'start-over') => {
      endChatRound(reason);
      Object.assign(rt.intake, freshIntakeState());
      return createFlowContext(rt);
    },
    post,
    agent: (content, extra) => post(agentMessage(content, extra)),
    doctor: (content, extra) => post(doctorMessage(content, extra)),
    update: (id, changes) => app.updateMessage(id, changes),
    mark: (messageId, action) => app.updateMessage(messageId, { selectedChoice: action }),
    latest: (match) => {
      const list = store().messages;
      for (let i = list.length - 1; i >= 0; i--) if (match(list[i]!)) return list[i];
      return undefined;
    },
    phase: () => store().chatPhase,
    setPhase: (phase) => {
      if (live() && phaseGate?.(phase)) return;
      app.setChatPhase(phase);
    },
    step: ([n, label]) => app.setStep(n, label),
    loading: (on) => app.setIsLoading(on),
    sleep: (ms) => rt.clock.sleep(ms),
    later: (ms, fn) =>
      rt.clock.after(ms, () => {
        if (live()) fn();
      }),
  };
  return ctx;
}
