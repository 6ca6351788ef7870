// Times in the chat's lists: local month/day and hours:minutes, "3/7 09:05".

/** "—" for no value; a text that is not a date-time is shown as it came. */
export function formatMonthDayTime(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getMonth() + 1}/${date.getDate()} ${two(date.getHours())}:${two(date.getMinutes())}`;
}
