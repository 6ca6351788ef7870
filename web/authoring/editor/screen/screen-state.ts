// The editor screen's own state: the history drawer, the dialogs, the runs it shows as busy, the
// revision instruction, the busy overlay's text, the structured input's height and the folder
// failure of the save card. A pure reducer: the screen renders the state and dispatches; its work
// is `screen-flow.ts`'s.
import type { ReportQueueItem } from '../../service';

/** What the work-in-progress question holds back: a new report, or a draft to load. */
export type PendingWork = { purpose: 'new' } | { purpose: 'load'; item: ReportQueueItem };

export interface EditorScreenState {
  historyOpen: boolean;
  finalizing: boolean;
  revising: boolean;
  /** The draft is being saved before the work held back goes on. */
  saving: boolean;
  /** The number of the save that `saving` is for: an earlier one ending later changes nothing. */
  saveSeq: number;
  dateWarningOpen: boolean;
  pendingWork: PendingWork | null;
  instruction: string;
  busyMessage: string;
  /** The structured input's dragged height; null: its default. */
  structuredHeight: number | null;
  folderLoadError: boolean;
}

/** The fields that are set as they are; the draft save's two change only with its actions. */
export type ScreenFields = Omit<EditorScreenState, 'saving' | 'saveSeq'>;

export type EditorScreenAction =
  | { type: 'set'; changes: Partial<ScreenFields> }
  /** What the screen keeps of a case goes when a new one begins (the drawer stays as it is). */
  | { type: 'caseDropped' }
  | { type: 'draftSaveStarted'; seq: number }
  /** `live`: the case the save began in still holds, so its busy text is cleared. */
  | { type: 'draftSaveEnded'; seq: number; live: boolean };

export const SAVING_DRAFT = '下書きを保存中...';

export const initialScreenState = (): EditorScreenState => ({
  historyOpen: false,
  finalizing: false,
  revising: false,
  saving: false,
  saveSeq: 0,
  dateWarningOpen: false,
  pendingWork: null,
  instruction: '',
  busyMessage: '',
  structuredHeight: null,
  folderLoadError: false,
});

/** While the screen asks something (a dialog, the history), Shift+Enter answers nothing. */
export const screenAsks = (s: EditorScreenState): boolean => s.historyOpen || s.dateWarningOpen || s.pendingWork !== null;
export const screenRuns = (s: EditorScreenState) => ({ finalizing: s.finalizing, revising: s.revising });
/** A revision can be asked for: an instruction, and none running. */
export const canRevise = (s: EditorScreenState): boolean => s.instruction.trim() !== '' && !s.revising;

export function editorScreenReducer(s: EditorScreenState, a: EditorScreenAction): EditorScreenState {
  switch (a.type) {
    case 'set':
      return { ...s, ...a.changes };
    case 'caseDropped':
      // A draft save still running belongs to the case left: the next case is not held by it.
      return { ...s, finalizing: false, revising: false, saving: false, busyMessage: '', dateWarningOpen: false, folderLoadError: false, instruction: '' };
    case 'draftSaveStarted':
      return { ...s, pendingWork: null, saving: true, saveSeq: a.seq, busyMessage: SAVING_DRAFT };
    case 'draftSaveEnded':
      // A later save (in the next case) is still running: it keeps its flag and its text.
      if (a.seq !== s.saveSeq) return s;
      return { ...s, saving: false, busyMessage: a.live ? '' : s.busyMessage };
    default:
      return s;
  }
}
