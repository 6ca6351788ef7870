// The case guard of the editor's runs. A case begins with each new report and each draft loaded
// from the history; a run is bound to the case current when it started, and from the moment the
// next case begins, each of its writes to the store is dropped and its streams are aborted, so
// work that finishes late (a generation, an assessment, a finalisation) never lands in the new
// case. Reads always see the current store.
//
// A run of generation or revision is also bound to the editor mode it started in: switching
// between report creation and checking drops whatever it still produces for the other mode.
import { registerReset } from '../../../platform';
import type { EditorState, EditorStore } from '../store';

interface CaseRecord {
  epoch: number;
  abort: AbortController;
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
    record = { epoch: 0, abort: new AbortController(), finalizing: null, revising: null, draftLoad: null, assessment: 0 };
    records.set(store, record);
  }
  return record;
}

/** Ends the current case (its runs go stale) and resets the store for a new one. */
export function startNewEditorCase(store: EditorStore): void {
  const record = caseRecord(store);
  record.epoch += 1;
  record.abort.abort();
  record.abort = new AbortController();
  record.finalizing = null;
  record.revising = null;
  store.getState().reset();
}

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
  const record = caseRecord(store);
  const epoch = record.epoch;
  const mode = store.getState().editorMode;
  const caseLive = () => caseRecord(store).epoch === epoch;
  const live = () => caseLive() && (!bindMode || store.getState().editorMode === mode);
  let signal = record.abort.signal;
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
    act: guardedActions(store, live),
    flags: guardedActions(store, caseLive),
    state: () => store.getState(),
  };
}
