// The finalised draft into its three headed sections, and back into the text that is transferred.
import { FINDINGS_HEADING, IMPRESSION_HEADING, JUDGMENT_HEADING, composeReportText } from '../../service';

export interface HeadedReport {
  findings: string;
  impression: string;
  judgmentBasis: string;
}

const HEADINGS = [FINDINGS_HEADING, IMPRESSION_HEADING, JUDGMENT_HEADING] as const;

/**
 * The text after the first `heading` up to where the next other heading begins, trimmed; empty
 * when the heading does not occur. Stopping at whichever heading follows (not only the one that
 * usually does) keeps every section out of the others: findings without an impression end at the
 * judgment basis, which is shown and transferred as a block of its own.
 */
function sectionAfter(text: string, heading: string): string {
  const at = text.indexOf(heading);
  if (at < 0) return '';
  const start = at + heading.length;
  let stop = text.length;
  for (const other of HEADINGS) {
    if (other === heading) continue;
    const next = text.indexOf(other, start);
    if (next >= 0 && next < stop) stop = next;
  }
  return text.slice(start, stop).trim();
}

/**
 * Findings, impression and judgment basis of a headed report. A text with neither findings nor
 * impression is kept whole as the findings, except for a judgment basis it carries, which stays
 * in its own section rather than appearing twice.
 */
export function splitHeadedReport(text: string): HeadedReport {
  const findings = sectionAfter(text, FINDINGS_HEADING);
  const impression = sectionAfter(text, IMPRESSION_HEADING);
  const judgmentBasis = sectionAfter(text, JUDGMENT_HEADING);
  if (findings !== '' || impression !== '') return { findings, impression, judgmentBasis };
  const basisAt = text.indexOf(JUDGMENT_HEADING);
  return { findings: (basisAt < 0 ? text : text.slice(0, basisAt)).trim(), impression, judgmentBasis };
}

/** The headed text that is pasted into the reporting system: each non-empty section under its heading. */
export const headedReportText = (report: HeadedReport): string => composeReportText({ ...report, raw: '' });
