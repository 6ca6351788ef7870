// Cell texts as the checkup system writes them: Excel's escaped carriage returns, mixed line
// ends, ideographic spaces, full-width letters and digits in judgments and values.

const ESCAPED_CR = /_x000D_/gi;
const LINE_END = /\r\n?/g;
const IDEOGRAPHIC_SPACE = /\u3000/g;
// Most cells hold none of these, and are only trimmed: one test instead of three replacements.
const NEEDS_CLEANING = /_x000D_|\r|\u3000/i;
const NON_ASCII = /[\u0080-\uffff]/;

/** A missing cell is empty; "_x000D_" and CR become LF, U+3000 a space; trimmed. */
export function cleanCheckupText(value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  if (!NEEDS_CLEANING.test(value)) return value.trim();
  return value.replace(ESCAPED_CR, '\n').replace(LINE_END, '\n').replace(IDEOGRAPHIC_SPACE, ' ').trim();
}

/** Cleaned, NFKC-normalised (so a full-width Ｃ１２ reads C12) and trimmed. */
export function normalizedCheckupText(value: string | null | undefined): string {
  const text = cleanCheckupText(value);
  // ASCII is its own NFKC form, and is by far the most common judgment ("A", "C12").
  return NON_ASCII.test(text) ? text.normalize('NFKC').trim() : text;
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

/**
 * A visit date as a table head shows it: the year (first four characters) over the rest after
 * the separator; eight digits without separators (left so by the normalisation) give the month
 * and the day as a normalised date does.
 */
export function dateHeadParts(date: string): [year: string, rest: string] {
  const plain = /^(\d{4})(\d{2})(\d{2})$/.exec(date);
  if (plain) return [plain[1]!, `${plain[2]}-${plain[3]}`];
  return [date.slice(0, 4), date.slice(5)];
}

/** The year of a visit date (its first four characters), or null when they are no year. */
export function dateYear(date: string): number | null {
  const head = date.slice(0, 4);
  return /^\d{4}$/.test(head) ? Number(head) : null;
}

const PLAIN_NUMBER = /^[+-]?\d+(?:\.\d+)?$/;

/**
 * The number of a cell that is a plain ASCII number as it stands (no spaces, commas or
 * full-width digits), the most common laboratory cell; undefined for any other cell.
 */
export function plainLabNumber(cell: string): number | undefined {
  if (!PLAIN_NUMBER.test(cell)) return undefined;
  const n = Number(cell);
  return Number.isFinite(n) ? n : undefined;
}

/** A laboratory cell: its number, or null with the cleaned cell text kept when it is no number. */
export function parseLabCell(value: string | null | undefined): { value: number | null; raw?: string } {
  const cleaned = cleanCheckupText(value);
  if (cleaned === '') return { value: null };
  // A plain ASCII number needs neither normalising nor its commas taken out.
  const text = PLAIN_NUMBER.test(cleaned) ? cleaned : cleaned.normalize('NFKC').replace(/,/g, '');
  if (text === '') return { value: null };
  const n = plainLabNumber(text);
  return n !== undefined ? { value: n } : { value: null, raw: cleaned };
}
