// Cell texts as the checkup system writes them: Excel's escaped carriage returns, mixed line
// ends, ideographic spaces, full-width letters and digits in judgments and values.

const ESCAPED_CR = /_x000D_/gi;
const LINE_END = /\r\n?/g;
const IDEOGRAPHIC_SPACE = /\u3000/g;

/** A missing cell is empty; "_x000D_" and CR become LF, U+3000 a space; trimmed. */
export function cleanCheckupText(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  return value.replace(ESCAPED_CR, '\n').replace(LINE_END, '\n').replace(IDEOGRAPHIC_SPACE, ' ').trim();
}

/** Cleaned, NFKC-normalised (so a full-width Ｃ１２ reads C12) and trimmed. */
export function normalizedCheckupText(value: string | null | undefined): string {
  return cleanCheckupText(value).normalize('NFKC').trim();
}

/** Empty text as null, for the questionnaire answers and the overall comment. */
export const orNull = (text: string): string | null => (text === '' ? null : text);

const DATE_PARTS = /(\d{4})\D+(\d{1,2})\D+(\d{1,2})/;

/** yyyy-mm-dd when a year, month and day can be found; otherwise the cleaned text unchanged. */
export function normalizeCheckupDate(value: string | null | undefined): string {
  const text = cleanCheckupText(value);
  const m = DATE_PARTS.exec(text);
  if (!m) return text;
  return `${m[1]}-${m[2]!.padStart(2, '0')}-${m[3]!.padStart(2, '0')}`;
}

/** The year of a visit date (its first four characters), or null when they are no year. */
export function dateYear(date: string): number | null {
  const head = date.slice(0, 4);
  return /^\d{4}$/.test(head) ? Number(head) : null;
}

const PLAIN_NUMBER = /^[+-]?\d+(?:\.\d+)?$/;

/** A laboratory cell: its number, or null with the cleaned cell text kept when it is no number. */
export function parseLabCell(value: string | null | undefined): { value: number | null; raw?: string } {
  const cleaned = cleanCheckupText(value);
  const text = cleaned.normalize('NFKC').replace(/,/g, '');
  if (text === '') return { value: null };
  if (PLAIN_NUMBER.test(text)) {
    const n = Number(text);
    if (Number.isFinite(n)) return { value: n };
  }
  return { value: null, raw: cleaned };
}
