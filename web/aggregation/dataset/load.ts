// The export read through the shell and built into the dataset.
import { errorText, shell } from '../../platform';
import { createDatasetBuilder, finishDatasetAsync, type DatasetBuilder } from './build';
import { checkLabColumns, labMismatchWarning } from './headers';
import type { CheckupLoadResult } from './records';

/**
 * Reads the export at `path` (a file, or a folder whose newest CSV the shell picks). A refusal of
 * the native command arrives as plain text; it is raised as an Error carrying that text, so the
 * view can show the shell's own sentence ("CSVのパスが存在しません: …") as it is.
 */
export async function loadCheckupCsv(path: string): Promise<CheckupLoadResult> {
  let builder: DatasetBuilder | null = null;
  let csv: Omit<shell.CheckupCsvData, 'rows'>;
  try {
    // Rows are built into the dataset as they stream in and are not kept: the export is read
    // and built at once, and no second table of every field is ever held.
    csv = await shell.invokeRows('read_checkup_csv', { path }, (rows, headers) => {
      (builder ??= createDatasetBuilder(headers)).add(rows);
    });
  } catch (e) {
    throw e instanceof Error ? e : new Error(errorText(e));
  }
  const labMismatches = checkLabColumns(csv.headers);
  const dataset = await finishDatasetAsync(builder ?? createDatasetBuilder(csv.headers));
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
