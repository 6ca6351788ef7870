// The case guard of the editor's runs, over the window's case owner (shared with the chat). A
// case ends with each new report and each draft loaded from the history, and with a start over
// in the chat, a sign-out or a refused session; a run is bound to the case current when it
// started, and from the moment that case ends, each of its writes to the store is dropped and
// its streams are aborted, so work that finishes late (a generation, an assessment, a
// finalisation, a reading, a generation from past reports) never lands in the new case. Reads
// always see the current store.
//
// A run of generation or revision is also bound to the editor mode it started in: switching
// between report creation and checking drops whatever it still produces for the other mode.
import { currentCase, endCase, endsSession, onCaseEnd, registerReset, type CaseTicket } from '../../../platform';
import { useEditorStore, type EditorState, type EditorStore } from '../store';

interface CaseRecord {
  /** The finalisation in progress, so that a second confirm does nothing. */
  finalizing: object | null;
  revising: object | null;
  /** The draft load asked for last; an earlier one answered late is dropped. */
  draftLoad: object | null;
  /** The newest clinical assessment asked for; an older answer is dropped. */
  assessment: number;
}

let records = new WeakMap<EditorStore, CaseRecord>();
registerReset(() => {
  records = new WeakMap();
});

export function caseRecord(store: EditorStore): CaseRecord {
  let record = records.get(store);
  if (!record) {
    record = { finalizing: null, revising: null, draftLoad: null, assessment: 0 };
    records.set(store, record);
  }
  return record;
}

/** The store back to a fresh case's, without ending the window's case. */
function clearEditorCase(store: EditorStore): void {
  const record = caseRecord(store);
  record.finalizing = null;
  record.revising = null;
  store.getState().reset();
}

/** Ends the current case (its runs go stale, their streams abort) and resets the store for a new one. */
export function startNewEditorCase(store: EditorStore): void {
  endCase('start-over', 'editor');
  clearEditorCase(store);
}

// A case ended elsewhere (the chat's start over, a sign-out, a 401) takes the window's editor
// data with it: nothing of the old patient waits in the editor for the next case or doctor.
onCaseEnd((reason, _ended, origin) => {
  if (origin !== 'editor' || endsSession(reason)) clearEditorCase(useEditorStore);
});

type ActionKeys = { [K in keyof EditorState]: EditorState[K] extends (...args: never[]) => unknown ? K : never }[keyof EditorState];
export type EditorActions = Pick<EditorState, ActionKeys>;

export interface RunGuard {
  /** The case (and, when bound, the mode) is still the one the run started in. */
  live(): boolean;
  /** The case is still the one the run started in. */
  caseLive(): boolean;
  /** Aborted when the case ends (or, when bound, the mode changes). */
  readonly signal: AbortSignal;
  /** Ends the watch of a bound run; call once the run is over. */
  dispose(): void;
  /** `fn`, run only while `live()`. */
  guard<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R | undefined;
  /** The store's actions, each dropped once `live()` is false. */
  readonly act: EditorActions;
  /** The same, dropped only once the case ends: for the run's own flags at its end. */
  readonly flags: EditorActions;
  state(): EditorState;
}

function guardedActions(store: EditorStore, ok: () => boolean): EditorActions {
  return new Proxy({} as EditorActions, {
    get: (_target, key: string) =>
      (...args: unknown[]) => {
        if (!ok()) return;
        const action = (store.getState() as unknown as Record<string, unknown>)[key];
        if (typeof action === 'function') (action as (...a: unknown[]) => void)(...args);
      },
  });
}

export function runGuard(store: EditorStore, { bindMode = false }: { bindMode?: boolean } = {}): RunGuard {
  const ticket: CaseTicket = currentCase();
  const mode = store.getState().editorMode;
  const caseLive = ticket.live;
  const live = () => caseLive() && (!bindMode || store.getState().editorMode === mode);
  let signal = ticket.signal;
  let dispose = () => {};
  if (bindMode) {
    // A mode switch ends the run's streams at once, not at their next event.
    const controller = new AbortController();
    const stop = () => controller.abort();
    signal.addEventListener('abort', stop, { once: true });
    const caseSignal = signal;
    const unsubscribe = store.subscribe((next) => {
      if (next.editorMode !== mode) stop();
    });
    dispose = () => {
      unsubscribe();
      caseSignal.removeEventListener('abort', stop);
    };
    signal = controller.signal;
  }
  return {
    live,
    caseLive,
    signal,
    dispose,
    guard:
      (fn) =>
      (...args) =>
        live() ? fn(...args) : undefined,
    act: guardedActions(store, live),
    flags: guardedActions(store, caseLive),
    state: () => store.getState(),
  };
}
