// Style manuals: the service's writing rules, the hospital's or a doctor's own, listed and
// applied to a report text. When the service restyles a text without listing its changes,
// the changes are found line by line.
import { str, apiGet, apiPost } from '../../platform';
import { loadList, type Loaded } from './loaded';

/** An entry of the manual list, as the service sends it. */
export interface StyleManualSummary {
  id: string;
  title: string;
  /** 2 for a manual of the hospital; any other value for a doctor's own. */
  ownerLevel: number;
}

export interface StyleManualChange {
  original: string;
  replacement: string;
  /** The rule behind the change; may be empty. */
  rule: string;
}

export interface StyleManualApplication {
  styledText: string;
  changes: StyleManualChange[];
}

export const HOSPITAL_OWNER_LEVEL = 2;
export const APPLY_TIMEOUT_MS = 60_000;
export const DETECTED_RULE = '自動検出された変更';
export const INSERTED_MARK = '(挿入)';
export const DELETED_MARK = '(削除)';

export const isHospitalManual = (manual: StyleManualSummary) => manual.ownerLevel === HOSPITAL_OWNER_LEVEL;

// Entries are used as they come; one without a text id and title could not be shown or chosen.
const isManual = (e: unknown) => {
  const m = e as Partial<Record<keyof StyleManualSummary, unknown>> | null;
  return typeof m === 'object' && m !== null && typeof m.id === 'string' && typeof m.title === 'string';
};

export const fetchStyleManuals = (): Promise<Loaded<StyleManualSummary[]>> =>
  loadList(() => apiGet('/api/style-manuals'), isManual);

/**
 * The restyled text and the changes the service made. An answer without a text or without a
 * list of changes is a failure: taking it would replace the doctor's draft with nothing.
 */
export async function applyStyleManual(request: { reportText: string; manualId: string }): Promise<StyleManualApplication> {
  const answer = await apiPost<{ styled_text?: unknown; changes?: unknown } | null>(
    '/api/style-manuals/apply',
    { report_text: request.reportText, manual_id: request.manualId },
    APPLY_TIMEOUT_MS,
  );
  if (typeof answer?.styled_text !== 'string' || !Array.isArray(answer.changes)) {
    throw new Error('スタイルマニュアルの適用に失敗しました');
  }
  const changes = answer.changes.map((c: Partial<Record<keyof StyleManualChange, unknown>> | null) => ({
    original: str(c?.original),
    replacement: str(c?.replacement),
    rule: str(c?.rule),
  }));
  return { styledText: answer.styled_text, changes };
}

/**
 * The changes of an application: the service's own, or, when it lists none but the text
 * changed beyond white space at its ends, those the line diff finds.
 */
export function appliedChanges(before: string, applied: StyleManualApplication): StyleManualChange[] {
  if (applied.changes.length > 0) return applied.changes;
  if (applied.styledText.trim() === before.trim()) return [];
  return lineDiffChanges(before, applied.styledText);
}

type Edit = { kind: 'same' | 'insert' | 'delete'; line: string };

/** The changes that turn `before` into `after`, line by line (longest common subsequence). */
export function lineDiffChanges(before: string, after: string): StyleManualChange[] {
  const a = before.split('\n');
  const b = after.split('\n');
  // lcs[i][j]: the common lines of a's first i lines and b's first j lines.
  const lcs = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = 1; i <= a.length; i++) {
    for (let j = 1; j <= b.length; j++) {
      lcs[i]![j] = a[i - 1] === b[j - 1] ? lcs[i - 1]![j - 1]! + 1 : Math.max(lcs[i - 1]![j]!, lcs[i]![j - 1]!);
    }
  }
  const script: Edit[] = [];
  let i = a.length;
  let j = b.length;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
      script.push({ kind: 'same', line: a[--i]! });
      j--;
    } else if (j > 0 && (i === 0 || lcs[i]![j - 1]! >= lcs[i - 1]![j]!)) {
      script.push({ kind: 'insert', line: b[--j]! });
    } else {
      script.push({ kind: 'delete', line: a[--i]! });
    }
  }
  script.reverse();

  const changes: StyleManualChange[] = [];
  let deleted: string[] = [];
  let inserted: string[] = [];
  const closeRun = () => {
    const original = deleted.join('\n');
    const replacement = inserted.join('\n');
    if (original.trim() !== '' || replacement.trim() !== '') {
      changes.push({ original: original || INSERTED_MARK, replacement: replacement || DELETED_MARK, rule: DETECTED_RULE });
    }
    deleted = [];
    inserted = [];
  };
  for (const edit of script) {
    if (edit.kind === 'same') closeRun();
    else (edit.kind === 'delete' ? deleted : inserted).push(edit.line);
  }
  closeRun();
  return changes;
}
