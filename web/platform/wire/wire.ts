// The guards of a JSON answer (the service's, the shell's, a window's start record): what a
// reader asks before it takes a field.

/** A JSON object: not null, not an array. */
export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A text field as it is, else `fallback` ("" unless given). */
export const str = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
