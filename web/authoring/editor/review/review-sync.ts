// Keeping the nine review fields of the main window's editor store and the review panel's in
// step: each side broadcasts a snapshot when one of them changes, applies the other side's, and
// never sends back what it has just applied. A fresh panel asks the main window for the case.
//
// Crossed snapshots. A snapshot replaces the nine fields as a whole, so two changes made in the
// two windows at nearly the same moment would each overwrite the other; the doctor typing in the
// main window's draft while reverting a correction in the panel would lose keystrokes. We settle
// them with a sequence number per side, carried in two extra keys that a peer without them
// ignores: `reviewSyncSeq` numbers the sender's snapshots and `reviewSyncSeen` is the last number
// of the other side's it had taken in. The main window is the one that settles:
// - a panel snapshot whose `reviewSyncSeen` is below the main window's last number was made
//   without the main window's latest change; the main window merges it with its own fields
//   against the snapshot the panel had seen (what only one side changed is taken; where both
//   changed a field the main window's value stands, except that the panel's edit of the draft is
//   carried onto the main window's draft when the two edits touch different places, and
//   corrections merge by id), then sends the merged snapshot;
// - the panel always applies what the main window sends. It has no text field of its own (its
//   edits are approve, revert and apply, clicks that the main window carries over), so what it
//   yields is never typed text, and the merged snapshot reaches it right after.
// A panel snapshot older than the main window's kept history is not merged: the main window
// keeps its fields and sends them, so the two windows agree again at once.
//
// Appends. A streamed draft changes once a frame and only at its end, so while the main window's
// draft has only grown since its last message it sends just the new tail with the length it
// extends (`draftAppend`), not the whole snapshot (some 60 KB of JSON a frame at 20,000
// characters). The panel takes an append only when it holds the message right before it (the
// number follows its last) and a draft of that length; otherwise (opened mid-stream, a message
// missed) it asks for the case and takes the whole snapshot the answer brings. The main window
// sends a whole snapshot for every other change, as the first message of its synchronisation,
// after a snapshot of the panel's, and to every request.
//
// Check mode. The panel is opened with the check-mode flag in its init data and an open panel
// does not read a new record, so the main window also sends `isCheckMode` with every snapshot
// (and sends one when only its mode changed); the panel keeps the flag as its own store's
// `editorMode`, which is no synced field, so taking it never sends anything back.
import { useEffect, useRef } from 'react';
import { shell, useShellEvent } from '../../../platform';
import { useEditorStoreApi, type EditorState, type EditorStore } from '../store';
import {
  REVIEW_SYNC_FROM_MAIN,
  REVIEW_SYNC_FROM_PANEL,
  REVIEW_SYNC_REQUEST_SNAPSHOT,
  appendedDraftTail,
  mergeCrossedSnapshot,
  readReviewSyncAppend,
  readReviewSyncMessage,
  reviewSnapshotOf,
  sameReviewSnapshot,
  type ReviewSyncAppend,
  type ReviewSyncMessage,
  type ReviewSyncSnapshot,
} from './snapshot';

export type ReviewSyncSide = 'main' | 'panel';

/** The two calls of the event bus that the synchronisation uses (the shell's by default). */
export interface ReviewSyncTransport {
  emit(event: string, payload?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

const shellTransport: ReviewSyncTransport = {
  emit: (event, payload) => shell.emit(event, payload),
  listen: (event, handler) => shell.listen<unknown>(event, handler),
};

/** A broadcast whose failure (refused, or no desktop at all) is ignored. */
function broadcast(transport: ReviewSyncTransport, event: string, payload?: unknown): void {
  try {
    transport.emit(event, payload).catch(() => {});
  } catch {
    // Nothing to tell: the other window simply does not hear of it.
  }
}

// Enough for the snapshots a panel's click can be behind by while a draft streams in.
const HISTORY_LIMIT = 200;
// An out-of-step panel asks for the case once, and again only if no answer came by then.
const ASK_AGAIN_MS = 500;

interface RunningSync {
  /** Broadcasts the store's current fields (the answer to a panel's request). */
  sendCurrent(): void;
}

// The main window's running synchronisation per store, for the responder to send through it.
const running = new WeakMap<EditorStore, RunningSync>();

const isCheck = (state: EditorState) => state.editorMode === 'check';

/** Runs one side's synchronisation over `store` until the returned function is called. */
export function startReviewSync(
  store: EditorStore,
  side: ReviewSyncSide,
  transport: ReviewSyncTransport = shellTransport,
): () => void {
  const main = side === 'main';
  const outgoing = main ? REVIEW_SYNC_FROM_MAIN : REVIEW_SYNC_FROM_PANEL;
  const incoming = main ? REVIEW_SYNC_FROM_PANEL : REVIEW_SYNC_FROM_MAIN;
  let seq = 0;
  let seen = 0;
  let lastSent = reviewSnapshotOf(store.getState());
  let lastSentCheck = isCheck(store.getState());
  let lastReceived: ReviewSyncSnapshot | null = null;
  const history = new Map<number, ReviewSyncSnapshot>();
  let live = true;
  // Main: the next message goes whole, whatever changed.
  let wholeNext = true;
  // Panel: when it last asked for the case because an append did not fit.
  let askedAt = -Infinity;

  function send(snapshot: ReviewSyncSnapshot, checkMode: boolean, whole = false) {
    const extended = lastSent.draftReport?.length ?? 0;
    const tail = main && !whole && !wholeNext && checkMode === lastSentCheck ? appendedDraftTail(lastSent, snapshot) : null;
    seq += 1;
    lastSent = snapshot;
    lastSentCheck = checkMode;
    wholeNext = false;
    let message: ReviewSyncMessage | ReviewSyncAppend;
    if (tail !== null) {
      message = { draftAppend: { from: extended, text: tail }, reviewSyncSeq: seq, reviewSyncSeen: seen };
    } else {
      message = { ...snapshot, reviewSyncSeq: seq, reviewSyncSeen: seen };
      if (main) message.isCheckMode = checkMode;
    }
    if (main) {
      history.set(seq, snapshot);
      if (history.size > HISTORY_LIMIT) history.delete(history.keys().next().value!);
    }
    broadcast(transport, outgoing, message);
  }

  /** The panel's side of an append: the tail added when it fits, else the case asked for. */
  function takeAppend(append: ReviewSyncAppend) {
    const state = store.getState();
    const draft = state.draftReport;
    if (append.reviewSyncSeq === seen + 1 && draft !== null && draft.length === append.draftAppend.from) {
      seen = append.reviewSyncSeq;
      const next = { ...reviewSnapshotOf(state), draftReport: draft + append.draftAppend.text };
      lastReceived = next;
      store.setState(next);
      return;
    }
    const now = Date.now();
    if (now - askedAt < ASK_AGAIN_MS) return;
    askedAt = now;
    broadcast(transport, REVIEW_SYNC_REQUEST_SNAPSHOT);
  }

  const unsubscribe = store.subscribe((state) => {
    const snapshot = reviewSnapshotOf(state);
    const checkMode = main && isCheck(state);
    if (sameReviewSnapshot(snapshot, lastSent) && checkMode === lastSentCheck) return;
    if (lastReceived && sameReviewSnapshot(snapshot, lastReceived) && checkMode === lastSentCheck) {
      lastSent = snapshot; // the application of what the other side sent: no echo
      return;
    }
    send(snapshot, checkMode);
  });

  function receive(payload: unknown) {
    if (!live) return;
    const append = main ? null : readReviewSyncAppend(payload);
    if (append) {
      takeAppend(append);
      return;
    }
    const message = readReviewSyncMessage(payload);
    if (!message) return;
    const theirs = reviewSnapshotOf(message as unknown as EditorState);
    const state = store.getState();
    const mine = reviewSnapshotOf(state);
    const theySaw = message.reviewSyncSeen;
    if (message.reviewSyncSeq !== undefined) seen = message.reviewSyncSeq;

    // What the main window sends after the panel's own snapshot goes whole.
    if (main) wholeNext = true;
    else askedAt = -Infinity;

    if (main && theySaw !== undefined && theySaw < seq) {
      for (const n of history.keys()) if (n < theySaw) history.delete(n);
      const base = history.get(theySaw);
      const merged = base ? mergeCrossedSnapshot(base, mine, theirs) : mine;
      lastReceived = null;
      if (sameReviewSnapshot(merged, mine)) send(mine, isCheck(state));
      else store.setState(merged); // sent on by the subscriber
      return;
    }

    const modeChange: Partial<EditorState> = {};
    if (!main && message.isCheckMode !== undefined && message.isCheckMode !== isCheck(state)) {
      modeChange.editorMode = message.isCheckMode ? 'check' : 'report';
    }
    if (sameReviewSnapshot(mine, theirs)) {
      if (modeChange.editorMode) store.setState(modeChange);
      return;
    }
    lastReceived = theirs;
    store.setState({ ...theirs, ...modeChange });
  }

  let unlisten: (() => void) | null = null;
  transport.listen(incoming, receive).then(
    (fn) => {
      if (live) unlisten = fn;
      else fn();
    },
    () => {},
  );
  if (main) running.set(store, { sendCurrent: () => send(reviewSnapshotOf(store.getState()), isCheck(store.getState()), true) });

  return () => {
    live = false;
    unsubscribe();
    unlisten?.();
    if (main) running.delete(store);
  };
}

/**
 * This window's side of the synchronisation over the editor store in context, while enabled
 * (the main window's editor screen: "main", always; the review panel: "panel", once ready).
 */
export function useReviewSync(side: ReviewSyncSide, enabled = true): void {
  const store = useEditorStoreApi();
  useEffect(() => (enabled ? startReviewSync(store, side) : undefined), [store, side, enabled]);
}

/** Whether the panel's store holds a case: a draft, a correction or findings. */
const hasCase = (state: EditorState) => !!state.draftReport || state.corrections.length > 0 || state.findingsText !== '';

/** Delay before the n-th look (n from 0): 200 ms, then 300 × n ms after the previous one. */
const lookDelay = (n: number) => (n === 0 ? 200 : 300 * n);
const MAX_REQUESTS = 6;

/**
 * The panel's request for the case: at 200, 500, 1,100, 2,000, 3,200 and 4,700 ms after it was
 * enabled, unless a case has arrived by then; at most once per mount.
 */
export function useReviewSnapshotRequest(enabled = true): void {
  const store = useEditorStoreApi();
  const finished = useRef(false);
  useEffect(() => {
    if (!enabled || finished.current) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = (n: number) => {
      timer = setTimeout(() => {
        if (hasCase(store.getState())) {
          finished.current = true;
          return;
        }
        broadcast(shellTransport, REVIEW_SYNC_REQUEST_SNAPSHOT);
        if (n + 1 < MAX_REQUESTS) look(n + 1);
        else finished.current = true;
      }, lookDelay(n));
    };
    look(0);
    return () => clearTimeout(timer);
  }, [store, enabled]);
}

/** The main window's answer to a panel's request: the store's current fields, always. */
export function useReviewSnapshotResponder(): void {
  const store = useEditorStoreApi();
  useShellEvent(REVIEW_SYNC_REQUEST_SNAPSHOT, () => {
    const sync = running.get(store);
    if (sync) sync.sendCurrent();
    else broadcast(shellTransport, REVIEW_SYNC_FROM_MAIN, reviewSnapshotOf(store.getState()));
  });
}
