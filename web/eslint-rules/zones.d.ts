import type { Linter } from 'eslint';

export const SHARED_PARTS: string[];
export const MESSAGES: Record<string, string>;
export const CYCLE_MESSAGE: string;
export function boundaryZones(root: string): Linter.Config[];
export function importCycles(files?: string[]): Linter.Config[];
