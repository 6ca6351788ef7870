// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ReportQueueItem } from '../../service';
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
const ITEM = { id: 'r1' } as ReportQueueItem;

describe('editor screen state', () => {
  it('an unknown action leaves the state as it was', () => {
    const s = run({ type: 'historyOpened' });
    expect(editorScreenReducer(s, { type: 'no-such-action' } as unknown as EditorScreenAction)).toBe(s);
  });

  // [what, actions from the start, the fields that then differ from the start]
  const table: [string, EditorScreenAction[], Partial<EditorScreenState>][] = [
    ['the history opened', [{ type: 'historyOpened' }], { historyOpen: true }],
    ['and closed', [{ type: 'historyOpened' }, { type: 'historyClosed' }], {}],
    ['a finalisation runs', [{ type: 'finalizingSet', on: true }], { finalizing: true }],
    ['a revision runs', [{ type: 'revisingSet', on: true }], { revising: true }],
    ['the busy text', [{ type: 'busyMessageSet', text: '生成中' }], { busyMessage: '生成中' }],
    ['the undated-report warning', [{ type: 'dateWarningOpened' }], { dateWarningOpen: true }],
    ['and its answer', [{ type: 'dateWarningOpened' }, { type: 'dateWarningClosed' }], {}],
    ['the folders failed', [{ type: 'folderLoadErrorSet', failed: true }], { folderLoadError: true }],
    ['an instruction typed', [{ type: 'instructionChanged', text: ' 短く ' }], { instruction: ' 短く ' }],
    ['the structured input dragged, then back to its default', [{ type: 'structuredHeightSet', height: 120 }, { type: 'structuredHeightSet', height: null }], {}],
    ['a new report held back', [{ type: 'workHeldBack', work: { purpose: 'new' } }], { pendingWork: { purpose: 'new' } }],
    ['the question cancelled', [{ type: 'workHeldBack', work: { purpose: 'load', item: ITEM } }, { type: 'workQuestionClosed' }], {}],
    ['the draft saved first: the question goes, the save shows', [{ type: 'workHeldBack', work: { purpose: 'new' } }, { type: 'draftSaveStarted', seq: 1 }], { saving: true, saveSeq: 1, busyMessage: SAVING_DRAFT }],
    ['the save ends in its case', [{ type: 'draftSaveStarted', seq: 1 }, { type: 'draftSaveEnded', seq: 1, live: true }], { saveSeq: 1 }],
    [
      "the save ends after its case: the next case's busy text stays",
      [{ type: 'draftSaveStarted', seq: 1 }, { type: 'busyMessageSet', text: '生成中' }, { type: 'draftSaveEnded', seq: 1, live: false }],
      { busyMessage: '生成中', saveSeq: 1 },
    ],
    [
      "a new case drops the case's runs, warning, folder failure, busy text and instruction, not the drawer",
      [
        { type: 'historyOpened' },
        { type: 'finalizingSet', on: true },
        { type: 'revisingSet', on: true },
        { type: 'busyMessageSet', text: 'x' },
        { type: 'dateWarningOpened' },
        { type: 'folderLoadErrorSet', failed: true },
        { type: 'instructionChanged', text: 'y' },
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
    ['the history', [{ type: 'historyOpened' }], true],
    ['the date warning', [{ type: 'dateWarningOpened' }], true],
    ['the work-in-progress question', [{ type: 'workHeldBack', work: { purpose: 'new' } }], true],
  ] as [string, EditorScreenAction[], boolean][])('Shift+Enter is held while the screen asks: %s', (_what, actions, asks) => {
    expect(screenAsks(run(...actions))).toBe(asks);
  });

  it.each([
    ['no instruction', [], false],
    ['blanks only', [{ type: 'instructionChanged', text: ' \n' }], false],
    ['an instruction', [{ type: 'instructionChanged', text: '短く' }], true],
    ['while one runs', [{ type: 'instructionChanged', text: '短く' }, { type: 'revisingSet', on: true }], false],
  ] as [string, EditorScreenAction[], boolean][])('a revision may be asked for: %s', (_what, actions, may) => {
    expect(canRevise(run(...actions))).toBe(may);
  });
});
