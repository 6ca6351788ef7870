// What every flow of the chat works with: the store, the message helpers, the service calls,
// the shell, the timers, and the epoch guard.
//
// A flow gets a fresh context for each operation. The context is bound to the epoch current
// when the operation began; a start over, a draft loaded from history or a sign-out begins a
// new epoch. From then on every write of the older context (store actions, messages, phase,
// step, the busy flag, the screen callbacks, its timers) is dropped, so work that finishes
// late (a generation, a look-up, an assessment, the consultation timer) never writes into the
// new case. Reads always see the current store.
import {
  fetchConsultConfig,
  ocrReportText,
  registerReset,
  runOcr,
  sendConsultMessage,
  shell,
  useAppStore,
  type AppState,
  type ChatMessage,
  type PastReport,
  type Patient,
  type ReportDraft,
  type SubMode,
} from '../../../platform';
import * as service from '../../service';
import * as boilerplate from '../../service/boilerplate';
import * as styleManuals from '../../service/style-manuals';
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
  submitStructuredFindings(findings: Record<string, string | string[]>, freeText: string): Promise<void>;
  handleSend(text: string): Promise<void>;
  handleChoice(messageId: string, action: string): Promise<void>;
  processScreenshot(image: string): Promise<void>;
  confirmPatient(patient: Patient, pastReports: PastReport[]): Promise<void>;
  saveDraftEdit(draft: ReportDraft): Promise<void>;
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
  ...boilerplate,
  ...styleManuals,
  runOcr,
  ocrReportText,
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
  intake: IntakeState;
  /** The operations, so a flow can start over or hand over to another flow. */
  ops: ChatWorkflow;
}

type ActionKeys = { [K in keyof AppState]: AppState[K] extends (...args: never[]) => unknown ? K : never }[keyof AppState];
/** The app store's actions. */
export type AppActions = Pick<AppState, ActionKeys>;

export interface FlowContext {
  readonly rt: WorkflowRuntime;
  readonly api: WorkflowApi;
  readonly ops: ChatWorkflow;
  readonly intake: IntakeState;
  /** The chat screen's callbacks; dropped once stale. */
  readonly options: WorkflowOptions;
  /** The platform's shell (windows, invoke, store files). */
  readonly shell: typeof shell;

  /** The store as it is now. */
  state(): AppState;
  /** The store's actions; each is dropped once this context is stale. */
  readonly app: AppActions;
  /** Whether no start over, history load or sign-out has happened since this context began. */
  live(): boolean;
  /** Aborted when this context goes stale: for calls that can stop early (the streams). */
  readonly signal: AbortSignal;
  /** Starts a new case: a new epoch (earlier contexts go stale) and a fresh intake state. */
  renew(): FlowContext;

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

// Module state, shared by every workflow instance of the window.
let epoch = 0;
// Aborted with its epoch, so a stream still running for an old case stops reading.
let epochAbort = new AbortController();
registerReset(() => {
  epoch = 0;
  epochAbort = new AbortController();
});

export const currentEpoch = () => epoch;

/** Begins a new epoch without a context (sign-out): everything running goes stale. */
export function advanceEpoch(): number {
  epoch += 1;
  epochAbort.abort();
  epochAbort = new AbortController();
  return epoch;
}

export function createFlowContext(rt: WorkflowRuntime): FlowContext {
  const mine = epoch;
  const live = () => epoch === mine;
  const signal = epochAbort.signal;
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
    intake: rt.intake,
    options: guardedOptions,
    shell,
    state: store,
    app,
    live,
    signal,
    renew: () => {
      advanceEpoch();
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
    setPhase: (phase) => app.setChatPhase(phase),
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
