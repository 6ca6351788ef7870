// The export read through the shell and built into the dataset.
import { errorText, shell } from '../../platform';
import { buildCheckupDatasetAsync } from './build';
import { checkLabColumns, labMismatchWarning } from './headers';
import type { CheckupLoadResult } from './records';

/**
 * Reads the export at `path` (a file, or a folder whose newest CSV the shell picks). A refusal of
 * the native command arrives as plain text; it is raised as an Error carrying that text, so the
 * view can show the shell's own sentence ("CSVのパスが存在しません: …") as it is.
 */
export async function loadCheckupCsv(path: string): Promise<CheckupLoadResult> {
  let csv: shell.CheckupCsvData;
  try {
    csv = await shell.invoke('read_checkup_csv', { path });
  } catch (e) {
    throw e instanceof Error ? e : new Error(errorText(e));
  }
  const labMismatches = checkLabColumns(csv.headers);
  const dataset = await buildCheckupDatasetAsync(csv.headers, csv.rows);
  return {
    dataset,
    source: csv.path,
    encoding: csv.encoding,
    mtimeMs: csv.mtime_ms,
    memberCount: dataset.members.size,
    labMismatches,
    labWarning: labMismatchWarning(labMismatches),
  };
}
