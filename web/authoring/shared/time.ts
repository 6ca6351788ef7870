// Times and durations as the chat and the editor show them.

/** Local month/day and hours:minutes, "3/7 09:05"; "—" for no value; a text that is not a date-time is shown as it came. */
export function formatMonthDayTime(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getMonth() + 1}/${date.getDate()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Whole seconds: "59秒", "1分", "2分5秒". */
export function formatDuration(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}秒`;
  const rest = seconds % 60;
  return `${Math.floor(seconds / 60)}分${rest === 0 ? '' : `${rest}秒`}`;
}

/** A recording's elapsed seconds: "1:05". */
export const formatElapsed = (seconds: number): string => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
