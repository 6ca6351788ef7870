// Small synthetic exports for the tests: CSV text as the checkup system writes it (the shell's
// reader is native, so a minimal splitter stands in for it here), and the laboratory values
// placed at their fixed columns. Imported by tests only.
import type { shell } from '../../platform';
import type { LabKey } from './records';
import { LAB_KEYS } from './tables';

/** Records of CSV text: quoted fields with doubled quotes and line breaks; blank lines skipped. */
export function splitCsv(text: string): string[][] {
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let quoted = false;
  let started = false;
  const endRecord = () => {
    if (started || field !== '') records.push([...record, field]);
    record = [];
    field = '';
    started = false;
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else field += ch;
    } else if (ch === '"' && field === '') {
      quoted = true;
      started = true;
    } else if (ch === ',') {
      record.push(field);
      field = '';
      started = true;
    } else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i++;
      endRecord();
    } else {
      field += ch;
      started = true;
    }
  }
  endRecord();
  return records;
}

export interface ExportTable {
  headers: string[];
  rows: string[][];
}

export function csvTable(text: string): ExportTable {
  const [headers = [], ...rows] = splitCsv(text);
  return { headers, rows };
}

const LAST_LAB_COL = Math.max(...LAB_KEYS.map((row) => row.col));

/**
 * The table with the laboratory columns at their positions (filler headers between), and each
 * row's laboratory cells from `labs` (one entry per row; missing entries leave the cells empty).
 */
export function withLabs(
  table: ExportTable,
  labs: Partial<Record<LabKey, string>>[] = [],
  headerOf: (key: LabKey, name: string) => string = (_key, name) => name,
): ExportTable {
  const width = Math.max(LAST_LAB_COL, table.headers.length);
  const headers = Array.from({ length: width }, (_, i) => table.headers[i] ?? `項目${i + 1}`);
  for (const row of LAB_KEYS) headers[row.col - 1] = headerOf(row.key, row.name);
  const rows = table.rows.map((cells, r) => {
    const out = Array.from({ length: width }, (_, i) => cells[i] ?? '');
    for (const [key, value] of Object.entries(labs[r] ?? {})) {
      const row = LAB_KEYS.find((l) => l.key === key)!;
      out[row.col - 1] = value;
    }
    return out;
  });
  return { headers, rows };
}

/**
 * The shell's answer for `table`, as it answers the call's `args`: the header row alone, or the
 * records with only the columns asked for (the same rules as the native command).
 */
export function csvData(
  table: ExportTable,
  extra: Partial<shell.CheckupCsvData> = {},
  args: { headersOnly?: boolean; columns?: number[] } = {},
): shell.CheckupCsvData {
  const base = { headers: table.headers, encoding: 'utf-8', path: '/exports/checkup.csv', mtime_ms: 0, ...extra };
  if (args.headersOnly) return { ...base, rows: [] };
  const columns = args.columns;
  if (!columns) return { ...base, rows: extra.rows ?? table.rows };
  return { ...base, columns, rows: (extra.rows ?? table.rows).map((row) => columns.map((c) => row[c] ?? '')) };
}
