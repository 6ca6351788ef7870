// What the doctor reads of a failure, and the one rule of "is this Japanese?". A program's own
// detail ("hotkey already registered: …", "Load failed", "Unexpected token '<'") is English and
// belongs in the log only; the texts written for the doctor, ours, the shell's and the
// service's, are Japanese.

// Kana (the half-width ones too) or kanji (the rarer ones too). Punctuation, full-width Latin
// and digits alone hold no Japanese word, and a Latin text never does.
const JAPANESE = /[\p{sc=Hira}\p{sc=Kana}\p{sc=Hani}]/u;

/** Whether a text was written for the doctor (it holds Japanese). */
export function isDoctorText(text: string): boolean {
  return JAPANESE.test(text);
}

/** The text of whatever a command or handler threw (commands reject with plain strings), for the log or to pass on. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e === null || e === undefined) return String(e);
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

/** A failure's own message: an error's, a text as it is, an object's `message`; '' when it has none. */
export function thrownMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return '';
}

/**
 * What the doctor is told of a failure: by default its own message when that is Japanese (the
 * REST helpers' texts, the shell's sentences), else `fallback`. A caller that knows its kinds of
 * failure gives `reason`, the text for a failure or null for one it cannot tell.
 */
export function failureText(e: unknown, fallback: string, reason?: (e: unknown) => string | null): string {
  const own = thrownMessage(e);
  return (reason ? reason(e) : isDoctorText(own) ? own : null) ?? fallback;
}
