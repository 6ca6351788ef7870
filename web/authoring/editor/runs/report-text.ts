// Text rules of the editor's runs that need no store: the headed draft, the corrections of a
// check written into the report, and the boilerplate folders named by their paths.
import { composeReportText, parseReportSections, type BoilerplateFolder, type Correction, type ReportDraft } from '../../service';

/**
 * The draft's sections under their headings (a checkup report's judgment basis included); its
 * raw text when it has neither findings nor impression.
 */
export function headedDraft(draft: Pick<ReportDraft, 'findings' | 'impression' | 'raw' | 'judgmentBasis'>): string {
  return composeReportText(draft);
}

/** A service text as the editor's draft: headed when the parser finds sections, else as it is. */
export const headedText = (text: string): string => {
  const sections = parseReportSections(text);
  return sections.findings.trim() !== '' || sections.impression.trim() !== '' ? headedDraft(sections) : text;
};

const sameCorrection = (a: Pick<Correction, 'original' | 'suggestion'>, b: Pick<Correction, 'original' | 'suggestion'>) =>
  a.original === b.original && a.suggestion === b.suggestion;

/** `corrections` without those already in `kept` or earlier in the list (same original and suggestion). */
export function newCorrections(kept: readonly Correction[], corrections: readonly Correction[]): Correction[] {
  const out: Correction[] = [];
  for (const c of corrections) {
    if (kept.some((k) => sameCorrection(k, c)) || out.some((k) => sameCorrection(k, c))) continue;
    out.push(c);
  }
  return out;
}

/**
 * The checked report with its unapplied corrections written in, in list order: each replaces
 * the first occurrence of its original (nothing when it does not occur). A correction equal to
 * one already applied, or to an earlier one, is written once only.
 */
export function applyPendingCorrections(text: string, corrections: readonly Correction[]): string {
  const applied = corrections.filter((c) => c.applied);
  let out = text;
  for (const c of newCorrections(applied, corrections.filter((c) => !c.applied))) {
    if (c.original === '') continue;
    const at = out.indexOf(c.original);
    if (at >= 0) out = out.slice(0, at) + c.suggestion + out.slice(at + c.original.length);
  }
  return out;
}

const occurrences = (text: string, part: string): number => (part === '' ? 0 : text.split(part).length - 1);

const replaceOnce = (text: string, search: string, replacement: string): string => {
  const at = search === '' ? -1 : text.indexOf(search);
  return at < 0 ? text : text.slice(0, at) + replacement + text.slice(at + search.length);
};

/**
 * The corrections the doctor reverted ("元に戻す") while a run rewrote the draft: listed when it
 * began, gone now, and their text put back in what the store holds (`shown`) against what the run
 * itself had written there (`written`). One approved ("承認") leaves the text as it was.
 */
export function revertedDuring(before: readonly Correction[], after: readonly Correction[], written: string, shown: string): Correction[] {
  const still = new Set(after.map((c) => c.id));
  return before.filter(
    (c) =>
      !still.has(c.id) &&
      c.original !== c.suggestion &&
      (occurrences(shown, c.suggestion) < occurrences(written, c.suggestion) || occurrences(shown, c.original) > occurrences(written, c.original)),
  );
}

/** `text` with each reverted correction's first suggestion put back to its original, in order. */
export function withReverts(text: string, reverted: readonly Correction[]): string {
  return reverted.reduce((out, c) => replaceOnce(out, c.suggestion, c.original), text);
}

export const FOLDER_PATH_SEPARATOR = ' / ';

/**
 * Each folder named by its path, outermost first, sorted with the Japanese collation. The path
 * follows `parent_id` upwards until a parent is not in the list, or would come round again (a
 * cycle in the service's data must not hang the screen).
 */
export function folderPaths(folders: readonly BoilerplateFolder[]): { id: string; name: string }[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const named = folders.map((folder) => {
    const names: string[] = [];
    const seen = new Set<string>();
    let at: BoilerplateFolder | undefined = folder;
    while (at && !seen.has(at.id)) {
      seen.add(at.id);
      names.unshift(at.name);
      at = at.parent_id === null ? undefined : byId.get(at.parent_id);
    }
    return { id: folder.id, name: names.join(FOLDER_PATH_SEPARATOR) };
  });
  return named.sort((a, b) => a.name.localeCompare(b.name, 'ja'));
}
