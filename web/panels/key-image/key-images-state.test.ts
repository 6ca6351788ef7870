// @vitest-environment node
// The key-image panel's state as a table of actions: each row names the state it starts from,
// what happened, and exactly the fields that change (every other field must stay as it was).
import { describe, expect, it } from 'vitest';
import {
  initialKeyImagesState,
  keyImagesReducer,
  selectAllImages,
  selectImageCount,
  selectImagesWithId,
  selectLesionImages,
  type KeyImagesAction,
  type KeyImagesState,
  type RecognisedValue,
} from './key-images-state';
import { GENERAL_TARGET, MAX_LESIONS, emptyLesion, type KeyImageEntry, type KeyImageLesion } from './model';
import type { ImageMetaDetection } from './service';

const img = (id: string, sequenceOrPhase?: string): KeyImageEntry => ({
  id,
  file: new File(['x'], `${id}.png`, { type: 'image/png' }),
  previewUrl: `blob:${id}`,
  source: 'file',
  addedAt: 0,
  ...(sequenceOrPhase === undefined ? {} : { sequenceOrPhase }),
});
const lesion = (id: string, ...images: KeyImageEntry[]): KeyImageLesion => ({ ...emptyLesion(id), images });

const I1 = img('i1');
const I2 = img('i2');
const I3 = img('i3');
const at = (over: Partial<KeyImagesState>): KeyImagesState => ({ ...initialKeyImagesState, ...over });
// L1 holds i1, L2 holds i2, the general section i3; L2 is active.
const two = at({ lesions: [lesion('L1', I1), lesion('L2', I2)], general: [I3], activeTarget: 'L2' });
const value = (v: string | null, touched = false, glow = 0): RecognisedValue => ({ value: v, touched, glow });
const answer = (over: Partial<ImageMetaDetection>): ImageMetaDetection => ({ modality: 'CT', body_part: 'chest', confidence: 0.9, reasoning: '', ...over });
const fiveLesions = at({ lesions: ['L1', 'L2', 'L3', 'L4', 'L5'].map((id) => lesion(id)) });

type Row = [name: string, from: KeyImagesState, action: KeyImagesAction, changes: Partial<KeyImagesState>];

const ROWS: Row[] = [
  ['an image goes to its lesion', two, { type: 'imageAdded', entry: I3, target: 'L2' }, { lesions: [lesion('L1', I1), lesion('L2', I2, I3)] }],
  ['an image goes to the general section', two, { type: 'imageAdded', entry: I1, target: GENERAL_TARGET }, { general: [I3, I1] }],
  ["an image for a lesion removed meanwhile goes to the first lesion", two, { type: 'imageAdded', entry: I3, target: 'L9' }, { lesions: [lesion('L1', I1, I3), lesion('L2', I2)] }],
  ["a lesion's image is removed", two, { type: 'imageRemoved', id: 'i2' }, { lesions: [lesion('L1', I1), lesion('L2')] }],
  ['a general image is removed', two, { type: 'imageRemoved', id: 'i3' }, { general: [] }],
  ["a lesion image's sequence is typed", two, { type: 'sequenceSet', id: 'i1', value: 'T2WI' }, { lesions: [lesion('L1', img('i1', 'T2WI')), lesion('L2', I2)] }],
  ["a general image's sequence is typed", two, { type: 'sequenceSet', id: 'i3', value: '単純' }, { general: [img('i3', '単純')] }],
  ['a lesion is added with the first free number and made active', at({ lesions: [lesion('L1'), lesion('L3')] }), { type: 'lesionAdded' }, { lesions: [lesion('L1'), lesion('L3'), lesion('L2')], activeTarget: 'L2' }],
  ["a lesion's name is typed", two, { type: 'lesionEdited', id: 'L2', field: 'name', value: '右肺結節' }, { lesions: [lesion('L1', I1), { ...lesion('L2', I2), name: '右肺結節' }] }],
  ["a lesion's memo is typed", two, { type: 'lesionEdited', id: 'L1', field: 'memo', value: 'm' }, { lesions: [{ ...lesion('L1', I1), memo: 'm' }, lesion('L2', I2)] }],
  ['a lesion moves up', two, { type: 'lesionMoved', id: 'L2', by: -1 }, { lesions: [lesion('L2', I2), lesion('L1', I1)] }],
  ['a lesion moves down', two, { type: 'lesionMoved', id: 'L1', by: 1 }, { lesions: [lesion('L2', I2), lesion('L1', I1)] }],
  ['removing the active lesion makes the first one left active', two, { type: 'lesionRemoved', id: 'L2' }, { lesions: [lesion('L1', I1)], activeTarget: 'L1' }],
  ['removing another lesion keeps the active one', two, { type: 'lesionRemoved', id: 'L1' }, { lesions: [lesion('L2', I2)] }],
  ['the only lesion is emptied, keeping its id', at({ lesions: [{ ...lesion('L2', I1), name: 'n' }], activeTarget: 'L2' }), { type: 'lesionRemoved', id: 'L2' }, { lesions: [lesion('L2')] }],
  ['clearing starts over with one empty lesion', two, { type: 'imagesCleared' }, { lesions: [lesion('L1')], general: [], activeTarget: 'L1' }],
  ['a target is made active', two, { type: 'targetActivated', target: GENERAL_TARGET }, { activeTarget: GENERAL_TARGET }],
  ['a message is shown', at({}), { type: 'messageShown', message: '最大20枚' }, { message: '最大20枚' }],
  ['a message is taken away', at({ message: 'm' }), { type: 'messageShown', message: null }, { message: null }],
  ['a value chosen by hand is marked so', at({ modality: value('CT', false, 3) }), { type: 'valueChosen', which: 'modality', value: 'MRI' }, { modality: value('MRI', true, 3) }],
  ['a value cleared by hand is marked so', at({ bodyPart: value('chest') }), { type: 'valueChosen', which: 'bodyPart', value: null }, { bodyPart: value(null, true) }],
  ['a suggestion taken counts as recognised and glows', at({ modality: value('MRI', true), bodyPart: value(null, false, 4) }), { type: 'suggestionApplied', which: 'modality', value: 'CT' }, { modality: value('CT', false, 5) }],
  ['a glow ends', at({ modality: value('CT', false, 2) }), { type: 'glowEnded', which: 'modality', glow: 2 }, { modality: value('CT') }],
  ['a scan starts', at({}), { type: 'scanStarted' }, { scanActive: true }],
  ['a scan ends', at({ scanActive: true }), { type: 'scanEnded' }, { scanActive: false }],
  ['a detection starts', at({}), { type: 'detectionStarted' }, { detectStatus: 'detecting' }],
  [
    'a sure answer fills both selectors, glowing',
    at({ detectStatus: 'detecting' }),
    { type: 'detectionAnswered', answer: answer({}) },
    { detectStatus: 'success', detected: answer({}), modality: value('CT', false, 1), bodyPart: value('chest', false, 1) },
  ],
  [
    'an answer leaves a value chosen by hand alone',
    at({ detectStatus: 'detecting', modality: value('MRI', true) }),
    { type: 'detectionAnswered', answer: answer({}) },
    { detectStatus: 'success', detected: answer({}), bodyPart: value('chest', false, 1) },
  ],
  [
    'an unsure answer is told as such and still fills in what it named',
    at({ detectStatus: 'detecting' }),
    { type: 'detectionAnswered', answer: answer({ confidence: 0.3, body_part: null }) },
    { detectStatus: 'low_conf', detected: answer({ confidence: 0.3, body_part: null }), modality: value('CT', false, 1) },
  ],
  [
    'an answer that names nothing is unsure however confident',
    at({ detectStatus: 'detecting', modality: value('XR') }),
    { type: 'detectionAnswered', answer: answer({ modality: null, body_part: null }) },
    { detectStatus: 'low_conf', detected: answer({ modality: null, body_part: null }) },
  ],
  [
    "the service's own error is an error",
    at({ detectStatus: 'detecting' }),
    { type: 'detectionAnswered', answer: answer({ modality: null, body_part: null, confidence: 0, error: 'x' }) },
    { detectStatus: 'error', detected: answer({ modality: null, body_part: null, confidence: 0, error: 'x' }) },
  ],
  ['a failed call is an error', at({ detectStatus: 'detecting' }), { type: 'detectionFailed' }, { detectStatus: 'error' }],
  [
    'no image left: nothing recognised, the hand-chosen marks gone, the values kept',
    at({ detectStatus: 'success', detected: answer({}), scanActive: true, modality: value('MRI', true), bodyPart: value('chest', true) }),
    { type: 'recognitionReset' },
    { detectStatus: 'idle', detected: null, scanActive: false, modality: value('MRI'), bodyPart: value('chest') },
  ],
];

describe('keyImagesReducer', () => {
  it('starts with one empty, active lesion and nothing recognised', () => {
    expect(initialKeyImagesState).toMatchObject({ lesions: [lesion('L1')], general: [], activeTarget: 'L1', detectStatus: 'idle', scanActive: false });
  });

  it.each(ROWS)('%s', (_name, from, action, changes) => {
    expect(keyImagesReducer(from, action)).toEqual({ ...from, ...changes });
  });

  it.each<[string, KeyImagesState, KeyImagesAction]>([
    ['an unknown action', two, { type: 'noSuchThing' } as unknown as KeyImagesAction],
    ['removing an unknown image', two, { type: 'imageRemoved', id: 'gone' }],
    ["an unknown image's sequence", two, { type: 'sequenceSet', id: 'gone', value: 'T1WI' }],
    ['editing an unknown lesion', two, { type: 'lesionEdited', id: 'L9', field: 'name', value: 'x' }],
    ['moving the first lesion up', two, { type: 'lesionMoved', id: 'L1', by: -1 }],
    ['moving the last lesion down', two, { type: 'lesionMoved', id: 'L2', by: 1 }],
    ['moving an unknown lesion', two, { type: 'lesionMoved', id: 'L9', by: 1 }],
    ['removing an unknown lesion', two, { type: 'lesionRemoved', id: 'L9' }],
    ['a lesion past the limit', fiveLesions, { type: 'lesionAdded' }],
    ['activating the active target', two, { type: 'targetActivated', target: 'L2' }],
    ["an older glow's end", at({ modality: value('CT', false, 3) }), { type: 'glowEnded', which: 'modality', glow: 2 }],
    ['a glow ending that never started', at({}), { type: 'glowEnded', which: 'bodyPart', glow: 0 }],
    ['a reset with nothing recognised', at({ modality: value('CT') }), { type: 'recognitionReset' }],
  ])('%s leaves the state as it was', (_name, from, action) => {
    expect(keyImagesReducer(from, action)).toBe(from);
  });

  it(`stops at ${MAX_LESIONS} lesions`, () => {
    let s = initialKeyImagesState;
    for (let n = 0; n < MAX_LESIONS + 2; n++) s = keyImagesReducer(s, { type: 'lesionAdded' });
    expect(s.lesions.map((l) => l.id)).toEqual(['L1', 'L2', 'L3', 'L4', 'L5']);
    expect(s.activeTarget).toBe('L5');
  });
});

describe('key-image selectors', () => {
  it('counts and lists every image in upload order', () => {
    expect(selectImageCount(two)).toBe(3);
    expect(selectAllImages(two)).toEqual([I1, I2, I3]);
    expect(selectImageCount(initialKeyImagesState)).toBe(0);
  });

  it('finds the images an action lets go of, and none for an unknown id', () => {
    expect(selectImagesWithId(two, 'i3')).toEqual([I3]);
    expect(selectImagesWithId(two, 'gone')).toEqual([]);
    expect(selectLesionImages(two, 'L2')).toEqual([I2]);
    expect(selectLesionImages(two, 'L9')).toEqual([]);
  });
});
