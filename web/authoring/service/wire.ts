// Small readers of JSON answers, private to the service folder (the guards of any answer are the
// platform's isRecord and str).
import { isRecord } from '../../platform';

export type Json = Record<string, unknown>;

/** Ids may come as numbers; the front end holds them as text ("" when there is none). */
export const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** Calls that create or record something: a lost answer must not make the service do it twice. */
export const ONCE = { retry: false } as const;

export const INVALID_ID_MESSAGE = 'IDが正しくありません';

/**
 * An id as one path segment. Every id is percent-encoded, the service's own included, so no id
 * can reach another path ("a/b", "?x"). "." and ".." cannot be written as a segment at all:
 * the address parser resolves them even when encoded, so they are refused with the empty id.
 */
export function pathSegment(id: string | number): string {
  const s = String(id);
  if (s === '' || s === '.' || s === '..') throw new Error(INVALID_ID_MESSAGE);
  return encodeURIComponent(s);
}

export const listOf = (answer: unknown): Json[] => (Array.isArray(answer) ? answer.filter(isRecord) : []);
