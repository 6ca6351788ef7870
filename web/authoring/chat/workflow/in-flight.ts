// A case's calls that must not overlap: a finalisation and a draft save of the same report, both
// landing, leave it at the service twice (once final, once as a draft that could be finalised
// again as a new report).
import { registerReset } from '../../../platform';
import type { FlowContext } from './context';

let finalizing: FlowContext | null = null;
let draftSave: { ctx: FlowContext; done: Promise<void> } | null = null;
registerReset(() => {
  finalizing = null;
  draftSave = null;
});

/**
 * One finalisation at a time in the window: a second confirm (a double click, or an older
 * message's button) while one is being recorded would record the report twice. The guard
 * belongs to its case: one still waiting after a start over does not block the next.
 */
export const finalisationRunning = (): boolean => finalizing?.live() === true;

/** False when a finalisation of the case is already running. */
export function beginFinalisation(ctx: FlowContext): boolean {
  if (finalisationRunning()) return false;
  finalizing = ctx;
  return true;
}

export function endFinalisation(ctx: FlowContext): void {
  if (finalizing === ctx) finalizing = null;
}

/** Marks a draft save of the case as running; the returned call marks it done. */
export function beginDraftSave(ctx: FlowContext): () => void {
  let release!: () => void;
  const entry = { ctx, done: new Promise<void>((resolve) => (release = resolve)) };
  draftSave = entry;
  return () => {
    release();
    if (draftSave === entry) draftSave = null;
  };
}

/** The running draft save of this case (its answer decides which report a finalise records). */
export const draftSaveOf = (ctx: FlowContext): Promise<void> | null =>
  draftSave !== null && draftSave.ctx.live() && ctx.live() ? draftSave.done : null;
