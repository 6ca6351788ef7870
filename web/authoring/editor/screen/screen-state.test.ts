// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  SAVING_DRAFT,
  canRevise,
  editorScreenReducer,
  initialScreenState,
  screenAsks,
  type EditorScreenAction,
  type EditorScreenState,
} from './screen-state';

const run = (...actions: EditorScreenAction[]) => actions.reduce(editorScreenReducer, initialScreenState());

describe('editor screen state', () => {
  it('an unknown action leaves the state as it was', () => {
    const s = run({ type: 'set', changes: { historyOpen: true } });
    expect(editorScreenReducer(s, { type: 'no-such-action' } as unknown as EditorScreenAction)).toBe(s);
  });

  // [what, actions from the start, the fields that then differ from the start]
  const table: [string, EditorScreenAction[], Partial<EditorScreenState>][] = [
    ['a set changes the fields named only', [{ type: 'set', changes: { historyOpen: true, instruction: ' 短く ' } }], { historyOpen: true, instruction: ' 短く ' }],
    ['the draft saved first: the question goes, the save shows', [{ type: 'set', changes: { pendingWork: { purpose: 'new' } } }, { type: 'draftSaveStarted', seq: 1 }], { saving: true, saveSeq: 1, busyMessage: SAVING_DRAFT }],
    ['the save ends in its case', [{ type: 'draftSaveStarted', seq: 1 }, { type: 'draftSaveEnded', seq: 1, live: true }], { saveSeq: 1 }],
    [
      "the save ends after its case: the next case's busy text stays",
      [{ type: 'draftSaveStarted', seq: 1 }, { type: 'set', changes: { busyMessage: '生成中' } }, { type: 'draftSaveEnded', seq: 1, live: false }],
      { busyMessage: '生成中', saveSeq: 1 },
    ],
    [
      "a new case drops the case's runs, warning, folder failure, busy text and instruction, not the drawer",
      [
        { type: 'set', changes: { historyOpen: true, finalizing: true, revising: true, busyMessage: 'x', dateWarningOpen: true, folderLoadError: true, instruction: 'y' } },
        { type: 'caseDropped' },
      ],
      { historyOpen: true },
    ],
    [
      "a draft save running when its case is left (a discard): the next case is not covered, nor its own save cut short",
      [{ type: 'draftSaveStarted', seq: 1 }, { type: 'caseDropped' }, { type: 'draftSaveStarted', seq: 2 }, { type: 'draftSaveEnded', seq: 1, live: false }],
      { saving: true, saveSeq: 2, busyMessage: SAVING_DRAFT },
    ],
    ['a draft save running when its case is left, alone', [{ type: 'draftSaveStarted', seq: 1 }, { type: 'caseDropped' }], { saveSeq: 1 }],
  ];

  it.each(table)('%s', (_what, actions, changed) => {
    expect(run(...actions)).toEqual({ ...initialScreenState(), ...changed });
  });

  it.each([
    ['nothing open', [], false],
    ['the history', [{ type: 'set', changes: { historyOpen: true } }], true],
    ['the date warning', [{ type: 'set', changes: { dateWarningOpen: true } }], true],
    ['the work-in-progress question', [{ type: 'set', changes: { pendingWork: { purpose: 'new' } } }], true],
  ] as [string, EditorScreenAction[], boolean][])('Shift+Enter is held while the screen asks: %s', (_what, actions, asks) => {
    expect(screenAsks(run(...actions))).toBe(asks);
  });

  it.each([
    ['no instruction', [], false],
    ['blanks only', [{ type: 'set', changes: { instruction: ' \n' } }], false],
    ['an instruction', [{ type: 'set', changes: { instruction: '短く' } }], true],
    ['while one runs', [{ type: 'set', changes: { instruction: '短く' } }, { type: 'set', changes: { revising: true } }], false],
  ] as [string, EditorScreenAction[], boolean][])('a revision may be asked for: %s', (_what, actions, may) => {
    expect(canRevise(run(...actions))).toBe(may);
  });
});
