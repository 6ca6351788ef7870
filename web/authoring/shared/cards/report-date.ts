// Report dates as the doctor types them: 2025/1/5, 2025-01-05 or 20250105 all become 2025/01/05.

const SEPARATED = /^(\d{4})([/-])(\d{1,2})\2(\d{1,2})$/;
const EIGHT_DIGITS = /^(\d{4})(\d{2})(\d{2})$/;

/** undefined for a blank text; a text that is not a date stays as typed. */
export function normalizeReportDate(input: string): string | undefined {
  const text = input.trim();
  if (text === '') return undefined;
  const m = SEPARATED.exec(text);
  const parts = m ? [m[1]!, m[3]!, m[4]!] : EIGHT_DIGITS.exec(text)?.slice(1, 4);
  if (!parts) return input;
  const [, month, day] = parts.map(Number) as [number, number, number];
  if (month < 1 || month > 12 || day < 1 || day > 31) return input;
  return `${parts[0]}/${String(month).padStart(2, '0')}/${String(day).padStart(2, '0')}`;
}
