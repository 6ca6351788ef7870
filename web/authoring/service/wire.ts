// Small readers of JSON answers, private to the service folder.

export type Json = Record<string, unknown>;

export const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

export const text = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
