// @vitest-environment node
// The typed command map against the dispatcher's own table: a command added, renamed or
// dropped on one side fails here.
import dispatcherSource from '../../../shell/src/commands/dispatcher.cpp?raw';
import { describe, expect, it } from 'vitest';
import { NATIVE_COMMAND_NAMES } from './commands';

/** The names of the dispatcher table's rows: `{"name", K::Sync|K::Async, body}`. */
function dispatcherCommands(source: string): string[] {
  return [...source.matchAll(/\{\s*"([a-z0-9_]+)"\s*,\s*K::\w+/g)].map((m) => m[1]!);
}

describe('native command map', () => {
  it('names exactly the commands of the dispatcher table', () => {
    const table = dispatcherCommands(dispatcherSource);
    expect(table.length).toBeGreaterThan(0);
    expect([...NATIVE_COMMAND_NAMES].sort()).toEqual([...table].sort());
  });
});
