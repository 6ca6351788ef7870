// The one owner of the case in a window. The chat and the editor work on the case current here:
// every piece of asynchronous work (a stream, a screenshot reading, a save, a late answer, a
// generation from past reports) takes the case's ticket when it starts and writes only while
// that ticket is live. Starting over, a work-mode change, sign-out and a refused session (401)
// end the case: its ticket goes stale and its signal aborts at once, so a stream still open
// for it is closed now, not at its next event.
import { registerReset } from '../stores/define-store';

/** Why a case ended. */
export type CaseEnd = 'start-over' | 'mode-change' | 'sign-out' | 'unauthorized';

/** The doctor's session ended with the case: nothing of it may stay for whoever signs in next. */
export const endsSession = (reason: CaseEnd): boolean => reason === 'sign-out' || reason === 'unauthorized';

/** One case, as the work started for it sees it. */
export interface CaseTicket {
  readonly id: number;
  /** The case has not ended. */
  live(): boolean;
  /** Aborted the moment the case ends. */
  readonly signal: AbortSignal;
}

/** Which screen ended the case (each clears its own data itself, the others' listeners the rest). */
export type CaseOrigin = 'chat' | 'editor' | 'session';

export type CaseEndListener = (reason: CaseEnd, ended: CaseTicket, origin: CaseOrigin) => void;

export interface CaseOwner {
  /** The case now; work takes it when it starts. */
  current(): CaseTicket;
  /** Ends the current case and begins the next, whose ticket is returned. */
  end(reason: CaseEnd, origin?: CaseOrigin): CaseTicket;
  /** Called after each end, with the ended ticket (already stale); returns the unsubscribe. */
  onEnd(listener: CaseEndListener): () => void;
}

function makeTicket(id: number, isCurrent: (id: number) => boolean): { ticket: CaseTicket; abort: () => void } {
  const controller = new AbortController();
  const ticket: CaseTicket = { id, live: () => isCurrent(id), signal: controller.signal };
  return { ticket, abort: () => controller.abort() };
}

export function createCaseOwner(): CaseOwner & { reset(): void } {
  let id = 0;
  const isCurrent = (n: number) => n === id;
  let now = makeTicket(id, isCurrent);
  // Listeners are the modules' own wiring: they outlive a reset of the window's state.
  const listeners = new Set<CaseEndListener>();
  return {
    current: () => now.ticket,
    end(reason, origin = 'session') {
      const ended = now;
      id += 1;
      now = makeTicket(id, isCurrent);
      ended.abort();
      for (const listener of [...listeners]) {
        try {
          listener(reason, ended.ticket, origin);
        } catch (e) {
          console.error('[case] listener failed:', e);
        }
      }
      return now.ticket;
    },
    onEnd(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    reset() {
      now.abort();
      id += 1;
      now = makeTicket(id, isCurrent);
    },
  };
}

/** The window's owner. */
export const caseOwner = createCaseOwner();
registerReset(() => caseOwner.reset());

export const currentCase = (): CaseTicket => caseOwner.current();
export const endCase = (reason: CaseEnd, origin?: CaseOrigin): CaseTicket => caseOwner.end(reason, origin);
export const onCaseEnd = (listener: CaseEndListener): (() => void) => caseOwner.onEnd(listener);
