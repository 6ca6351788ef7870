// A check's screenshot: the report shown in it is read as text and added to the report under check.
import { extractReportText } from '../../../platform';
import { runGuard } from '../runs/case-guard';
import type { EditorStore } from '../store';

/**
 * Appends the text read from `imageBase64` to the findings, after a line break when they hold
 * something. The findings are read when the answer arrives, so what was typed meanwhile stays.
 * An unreadable capture or an empty answer changes nothing, nor does an answer after its case
 * has ended; this never throws.
 */
export async function appendReportCapture(store: EditorStore, imageBase64: string): Promise<void> {
  const g = runGuard(store);
  let text: string;
  try {
    text = (await extractReportText(imageBase64)).trim();
  } catch {
    return;
  }
  if (text === '' || !g.live()) return;
  const { findingsText, setFindingsText } = store.getState();
  setFindingsText(findingsText === '' ? text : `${findingsText}\n${text}`);
}
