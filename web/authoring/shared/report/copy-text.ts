// Copying and transferring report text.
import { shell } from '../../../platform';
import { showableDetail, type ReportDraft } from '../../service';

export { copyText } from '../../service';

/**
 * What copying a draft puts on the clipboard: its findings and impression, a blank line
 * between them, or its raw text when it has neither (a text without headings is the report
 * as a whole, so copying the empty sections would copy nothing).
 */
export function draftCopyText(draft: Partial<ReportDraft> | null | undefined): string {
  if (!draft) return '';
  const parts = [draft.findings, draft.impression].filter((s): s is string => typeof s === 'string' && s !== '');
  return parts.length > 0 ? parts.join('\n\n') : (draft.raw ?? '');
}

export interface CopyableSectionData {
  label: string;
  text: string;
}

/** The finalised report as it is pasted: the sections' texts without labels, a blank line apart. */
export function transferText(sections: readonly CopyableSectionData[]): string {
  // A section without text is not shown, and must not leave an extra blank line either.
  return sections
    .map((s) => s.text)
    .filter((t) => t !== '')
    .join('\n\n');
}

/** A transfer that failed without a reason the doctor can read. */
export const TRANSFER_FAILED = 'レポートシステムへの転送に失敗しました。もう一度お試しください。';

/**
 * What the doctor is told of a failed transfer: the shell's own sentence ("貼り付け先のウィンドウに
 * 転送できませんでした。…"), without the window system's cause that may follow it after ": ", or
 * a general sentence when the failure holds none in Japanese.
 */
export function transferFailureText(e: unknown): string {
  const text = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  const head = text.split(': ')[0]!.trim();
  return showableDetail(head) ? head : TRANSFER_FAILED;
}

/** The shell puts the text on the clipboard and pastes it into the application underneath. */
export async function transferReport(text: string): Promise<void> {
  await shell.invoke('transfer_report', { text });
}
