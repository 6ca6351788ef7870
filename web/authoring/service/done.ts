// Every text and state that tells the doctor some work finished, with the answer that earns it,
// and the one rule each is decided by. The chat and the editor both ask these rules, on every
// road: streamed or plain, a service with or without its streaming endpoints, after any switch
// of mode. A "done" the answer did not earn is worse than a failure: the doctor stops looking.
//
// To add a row: name what is shown, the call and the event or status that earns it, and the
// rule (a function here or in the module named) that both modes call; then test it on each
// of its paths (`done.test.ts` holds the rules' cases).
import { useAuthStore } from '../../platform';
import { PROOFREAD_CATEGORIES, type CategoryCheck, type ProofreadCategory, type ProofreadResult } from './records';
import { uncheckedOf } from './stream-end';

export interface DoneRow {
  /** A short key, for tests and the log. */
  id: string;
  /** What the doctor sees: texts as shown, or a state ("enabled …"). */
  shows: readonly string[];
  /** The answer that earns it: which call, and which event or status of its answer. */
  earnedBy: string;
  /** The one function that decides it, called by every mode that shows it. */
  rule: string;
  /** Where it is shown. */
  modes: readonly ('chat' | 'editor')[];
}

export const DONE_TABLE: readonly DoneRow[] = [
  {
    id: 'draft-generated',
    shows: ['レポート草案を生成しました：', 'レポート草案を生成しました。校正チェックで指摘があります：', 'the editor\'s draft at ② without the cut-off mark'],
    earnedBy:
      'streamGenerateReport: a `complete` event (the 404 replay of generateReport included); plain generateReport: a 2xx answer whose content is not blank',
    rule: 'completedGeneration (stream-end.ts)',
    modes: ['chat', 'editor'],
  },
  {
    id: 'check-complete',
    shows: ['校正チェック完了', '校正チェック：問題は見つかりませんでした。', 'the editor\'s "✓ 校正適用＋確定" / "✓ 確定" enabled in check mode'],
    earnedBy:
      'streamProofread: a `category_result` for each of the four categories with a status other than "error" (the 404 replay of proofreadReport included); plain proofreadReport: each category present in the answer and not "error"',
    rule: 'checkComplete',
    modes: ['chat', 'editor'],
  },
  {
    id: 'corrections-applied',
    shows: ['N件の修正を適用しました。', '修正なしで確定しました。'],
    earnedBy: 'the doctor\'s approval of a check result; the check itself as in check-complete (an incomplete one names what was not checked)',
    rule: 'checkComplete',
    modes: ['chat'],
  },
  {
    id: 'draft-confirmable',
    shows: ['"この内容で確定する" enabled (chat)', '"✓ 確定" / "✓ 校正承認＋確定" / "✓ 校正適用＋確定" enabled at ② (editor)'],
    earnedBy: 'a draft that is whole: its generation completed (draft-generated), nothing still streaming, and in a check every category checked (check-complete)',
    rule: 'draftConfirmable',
    modes: ['chat', 'editor'],
  },
  {
    id: 'report-finalized',
    shows: ['レポートを確定しました', 'レポート確定完了', 'the "確定レポート" card', 'the transfer button of the finalised report'],
    earnedBy: 'finalizeReport: a 2xx answer of POST /api/report/finalize for this very text, while the case that sent it is still open',
    rule: 'finalizeReport (calls.ts) resolving',
    modes: ['chat', 'editor'],
  },
  {
    id: 'chat-draft-confirm-again',
    shows: [
      '"この内容で確定する" / "校正を確認して確定する" with "スタイルマニュアルを適用しました。" or "マニュアルの適用に失敗しました。"',
      '"この内容で確定する" with "修正指示を入力してください。"',
      '"前の草案で確定する" on a revision that failed or was cut off',
    ],
    earnedBy:
      'the current draft card\'s draft, whole (draft-confirmable): a generation or revision that completed; a failed or cut-off revision never replaces it, and its card stays the one a confirm takes (its ticked corrections included)',
    rule: 'draftConfirmable, asked by draftChoicesAgain (chat/workflow/flows/review.ts)',
    modes: ['chat'],
  },
  {
    id: 'check-final-card',
    shows: ['the "確定レポート" card of a check ("修正済みテキスト") with its transfer button', '"※チェックを完了できなかった項目: …" on that card and its message'],
    earnedBy:
      'the doctor\'s approval of a check result with at least one ticked correction; the card and its message name every category that checkComplete does not count (missing, "error", or never answered, on the streamed and the plain road alike)',
    rule: 'checkComplete',
    modes: ['chat'],
  },
  {
    id: 'finalized-once',
    shows: ['"下書き保存して新規作成" in the go-home question', '"✏️ 編集" on a draft card'],
    earnedBy:
      'no finalisation of the case running (while one runs the question offers no save, and a confirm during a save waits for the save and finalises that draft); after report-finalized no card is editable',
    rule: 'finalisationRunning and draftSaveOf (chat/workflow/in-flight.ts)',
    modes: ['chat'],
  },
  {
    id: 'report-finalized-late',
    shows: ['新規作成の前に送った確定が完了し、前のレポートは確定されました。本日のレポートに数えています。 (in the case open now)'],
    earnedBy: 'finalizeReport: its 2xx answer arriving after the case that sent it was left, to the doctor who sent it',
    rule: 'lateAnswerIsFor',
    modes: ['chat', 'editor'],
  },
  {
    id: 'draft-saved',
    shows: ['下書きを保存しました。'],
    earnedBy: 'saveReportDraft: a 2xx answer',
    rule: 'saveReportDraft (calls.ts) resolving',
    modes: ['chat', 'editor'],
  },
  {
    id: 'transferred',
    shows: ['✅ レポートシステムへの転送が完了しました'],
    earnedBy: 'the shell\'s transfer_report answered without an error (the text pasted into the window underneath)',
    rule: 'transferReport (shared/report/copy-text.ts) resolving',
    modes: ['chat', 'editor'],
  },
];

/** Each category's status as the check recorded it ("checking" while none came). */
export const checkStatuses = (checks: Partial<Record<ProofreadCategory, Pick<CategoryCheck, 'status'>>>): Partial<Record<ProofreadCategory, string>> =>
  Object.fromEntries(PROOFREAD_CATEGORIES.flatMap((c) => (checks[c] ? [[c, checks[c]!.status]] : []))) as Partial<Record<ProofreadCategory, string>>;

/**
 * Whether a check is done: every category answered, none with "error". Given the statuses as
 * they came (a stream's `category_result` events) or a result's category checks.
 */
export function checkComplete(answered: Partial<Record<ProofreadCategory, string>> | ProofreadResult): boolean {
  const statuses = 'categoryChecks' in answered ? checkStatuses(answered.categoryChecks) : answered;
  return uncheckedOf(statuses as Partial<Record<ProofreadCategory, string>>).length === 0;
}

/** The draft as both modes hold it when they decide whether it may be confirmed. */
export interface DraftState {
  /** The draft's text; null or blank when there is none. */
  text: string | null;
  /** A generation or revision is still writing it. */
  streaming: boolean;
  /** Its generation ended without the service's completion: only the start of a report. */
  cutOff: boolean;
  /** In a check: the categories that were not checked. */
  unchecked: readonly ProofreadCategory[];
}

/** Whether the confirm (finalise) of a draft may be offered. */
export const draftConfirmable = (d: DraftState): boolean =>
  d.text !== null && d.text.trim() !== '' && !d.streaming && !d.cutOff && d.unchecked.length === 0;

/** Told in the case after the one whose finalisation the service answered late. */
export const LATE_FINALIZED = '新規作成の前に送った確定が完了し、前のレポートは確定されました。本日のレポートに数えています。';

/** Who is signed in, as a late answer is matched to its sender; null when nobody is. */
export const signedInDoctor = (): string | null => {
  const { token, user } = useAuthStore.getState();
  return token && user ? user.id || user.email || user.name : null;
};

/** Whether an answer that came after its case was left is told to the doctor signed in now. */
export const lateAnswerIsFor = (sender: string | null): boolean => sender !== null && signedInDoctor() === sender;
