// The export read through the shell and built into the dataset.
import { errorText, shell } from '../../platform';
import { createDatasetBuilder, finishDatasetAsync, type DatasetBuilder } from './build';
import { checkLabColumns, labMismatchWarning } from './headers';
import type { CheckupLoadResult } from './records';

/** The file was replaced between the read of its header and of its records (a new export). */
export const CHANGED_WHILE_READ = 'CSVが読込中に更新されました。もう一度読み込んでください。';

/**
 * Reads the export at `path` (a file, or a folder whose newest CSV the shell picks). A refusal of
 * the native command arrives as plain text; it is raised as an Error carrying that text, so the
 * view can show the shell's own sentence ("CSVのパスが存在しません: …") as it is.
 */
export async function loadCheckupCsv(path: string): Promise<CheckupLoadResult> {
  let builder: DatasetBuilder;
  let csv: Omit<shell.CheckupCsvData, 'rows'>;
  try {
    // The header row first: it decides which of the export's columns the dataset reads (some 45
    // of 180), and only those are sent with the records, so the page decodes a quarter of the
    // fields. The records are then read from the very file whose header was read.
    const head = await shell.invoke('read_checkup_csv', { path, headersOnly: true });
    builder = createDatasetBuilder(head.headers, { rowsKept: true });
    const columns = [...builder.columns];
    const sameHeader = (headers: readonly string[]) =>
      headers.length === head.headers.length && headers.every((h, i) => h === head.headers[i]);
    // Rows are built into the dataset as they stream in and are not kept: the export is read
    // and built at once, and no second table of every field is ever held.
    csv = await shell.invokeRows('read_checkup_csv', { path: head.path, columns }, (rows, headers) => {
      if (!sameHeader(headers)) throw new Error(CHANGED_WHILE_READ);
      builder.add(rows);
    });
  } catch (e) {
    throw e instanceof Error ? e : new Error(errorText(e));
  }
  const labMismatches = checkLabColumns(csv.headers);
  const dataset = await finishDatasetAsync(builder);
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
