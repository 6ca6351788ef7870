// The key-image panel's image set and its recognition as a pure reducer: lesion grouping, the
// active intake target, the panel's message, and the modality and body-region selectors with
// what the recognition answered. Files, object URLs, timers and calls stay in the hook.
import {
  GENERAL_TARGET,
  MAX_LESIONS,
  emptyLesion,
  flattenImages,
  nextLesionId,
  type FlatImage,
  type KeyImageEntry,
  type KeyImageLesion,
} from './model';
import type { ImageMetaDetection } from './service';

export type DetectStatus = 'idle' | 'detecting' | 'success' | 'low_conf' | 'error';
export type Recognised = 'modality' | 'bodyPart';
export type LesionField = 'name' | 'location' | 'memo';

/** One selector's value, whether the doctor chose it by hand, and its short glow after a fill-in. */
export interface RecognisedValue {
  value: string | null;
  touched: boolean;
  /** 0 while not glowing; each fill-in takes a new number, so a later one restarts the glow. */
  glow: number;
}

export interface KeyImagesState {
  lesions: KeyImageLesion[];
  general: KeyImageEntry[];
  activeTarget: string;
  message: string | null;
  modality: RecognisedValue;
  bodyPart: RecognisedValue;
  detectStatus: DetectStatus;
  detected: ImageMetaDetection | null;
  scanActive: boolean;
}

const FIRST_LESION = 'L1';
const unset: RecognisedValue = { value: null, touched: false, glow: 0 };

export const initialKeyImagesState: KeyImagesState = {
  lesions: [emptyLesion(FIRST_LESION)],
  general: [],
  activeTarget: FIRST_LESION,
  message: null,
  modality: unset,
  bodyPart: unset,
  detectStatus: 'idle',
  detected: null,
  scanActive: false,
};

export type KeyImagesAction =
  | { type: 'imageAdded'; entry: KeyImageEntry; target: string }
  | { type: 'imageRemoved'; id: string }
  | { type: 'sequenceSet'; id: string; value: string }
  | { type: 'lesionAdded' }
  | { type: 'lesionEdited'; id: string; field: LesionField; value: string }
  | { type: 'lesionMoved'; id: string; by: -1 | 1 }
  | { type: 'lesionRemoved'; id: string }
  | { type: 'imagesCleared' }
  | { type: 'targetActivated'; target: string }
  | { type: 'messageShown'; message: string | null }
  | { type: 'valueChosen'; which: Recognised; value: string | null }
  | { type: 'suggestionApplied'; which: Recognised; value: string }
  | { type: 'glowEnded'; which: Recognised; glow: number }
  | { type: 'scanStarted' }
  | { type: 'scanEnded' }
  | { type: 'detectionStarted' }
  | { type: 'detectionAnswered'; answer: ImageMetaDetection }
  | { type: 'detectionFailed' }
  | { type: 'recognitionReset' };

const hasImage = (s: KeyImagesState, id: string) => s.general.some((i) => i.id === id) || s.lesions.some((l) => l.images.some((i) => i.id === id));

const mapImage = (s: KeyImagesState, id: string, change: (i: KeyImageEntry) => KeyImageEntry | null): KeyImagesState => {
  if (!hasImage(s, id)) return s;
  const each = (images: KeyImageEntry[]) =>
    images.flatMap((i) => {
      if (i.id !== id) return [i];
      const changed = change(i);
      return changed ? [changed] : [];
    });
  return { ...s, lesions: s.lesions.map((l) => ({ ...l, images: each(l.images) })), general: each(s.general) };
};

const nextGlow = (s: KeyImagesState) => Math.max(s.modality.glow, s.bodyPart.glow) + 1;

/** A recognised value written in, unless the doctor chose that selector by hand. */
const fillIn = (v: RecognisedValue, value: string | null, glow: number): RecognisedValue =>
  value && !v.touched ? { ...v, value, glow } : v;

export function keyImagesReducer(state: KeyImagesState, action: KeyImagesAction): KeyImagesState {
  switch (action.type) {
    case 'imageAdded': {
      const { entry, target } = action;
      if (target === GENERAL_TARGET) return { ...state, general: [...state.general, entry] };
      // A lesion removed while its image was converted: the image goes to the first lesion.
      const into = state.lesions.some((l) => l.id === target) ? target : state.lesions[0]!.id;
      return { ...state, lesions: state.lesions.map((l) => (l.id === into ? { ...l, images: [...l.images, entry] } : l)) };
    }
    case 'imageRemoved':
      return mapImage(state, action.id, () => null);
    case 'sequenceSet':
      return mapImage(state, action.id, (i) => ({ ...i, sequenceOrPhase: action.value }));
    case 'lesionAdded': {
      if (state.lesions.length >= MAX_LESIONS) return state;
      const id = nextLesionId(state.lesions);
      return { ...state, lesions: [...state.lesions, emptyLesion(id)], activeTarget: id };
    }
    case 'lesionEdited': {
      const { id, field, value } = action;
      if (!state.lesions.some((l) => l.id === id)) return state;
      return { ...state, lesions: state.lesions.map((l) => (l.id === id ? { ...l, [field]: value } : l)) };
    }
    case 'lesionMoved': {
      const at = state.lesions.findIndex((l) => l.id === action.id);
      const to = at + action.by;
      if (at < 0 || to < 0 || to >= state.lesions.length) return state;
      const lesions = [...state.lesions];
      [lesions[at], lesions[to]] = [lesions[to]!, lesions[at]!];
      return { ...state, lesions };
    }
    case 'lesionRemoved': {
      const { id } = action;
      if (!state.lesions.some((l) => l.id === id)) return state;
      // The only lesion is emptied, not removed: there is always one to add images to.
      if (state.lesions.length === 1) return { ...state, lesions: [emptyLesion(id)] };
      const lesions = state.lesions.filter((l) => l.id !== id);
      return { ...state, lesions, activeTarget: state.activeTarget === id ? lesions[0]!.id : state.activeTarget };
    }
    case 'imagesCleared':
      return { ...state, lesions: [emptyLesion(FIRST_LESION)], general: [], activeTarget: FIRST_LESION };
    case 'targetActivated':
      return state.activeTarget === action.target ? state : { ...state, activeTarget: action.target };
    case 'messageShown':
      return { ...state, message: action.message };
    case 'valueChosen':
      return { ...state, [action.which]: { ...state[action.which], value: action.value, touched: true } };
    case 'suggestionApplied':
      return { ...state, [action.which]: { value: action.value, touched: false, glow: nextGlow(state) } };
    case 'glowEnded': {
      const v = state[action.which];
      // An older glow's end leaves a newer one shining.
      return v.glow === action.glow && v.glow !== 0 ? { ...state, [action.which]: { ...v, glow: 0 } } : state;
    }
    case 'scanStarted':
      return { ...state, scanActive: true };
    case 'scanEnded':
      return { ...state, scanActive: false };
    case 'detectionStarted':
      return { ...state, detectStatus: 'detecting' };
    case 'detectionAnswered': {
      const a = action.answer;
      const low = a.confidence < 0.5 || (!a.modality && !a.body_part);
      const glow = nextGlow(state);
      return {
        ...state,
        detected: a,
        detectStatus: a.error ? 'error' : low ? 'low_conf' : 'success',
        modality: fillIn(state.modality, a.modality, glow),
        bodyPart: fillIn(state.bodyPart, a.body_part, glow),
      };
    }
    case 'detectionFailed':
      return { ...state, detectStatus: 'error' };
    case 'recognitionReset': {
      // No image left: nothing recognised, and the next set's answer may fill both selectors again.
      const { detectStatus, detected, scanActive, modality, bodyPart } = state;
      if (detectStatus === 'idle' && detected === null && !scanActive && !modality.touched && !bodyPart.touched) return state;
      return {
        ...state,
        detectStatus: 'idle',
        detected: null,
        scanActive: false,
        modality: { ...modality, touched: false },
        bodyPart: { ...bodyPart, touched: false },
      };
    }
    default:
      return state;
  }
}

// ---- selectors ----

/** Every image in upload order, each with its target. */
export const selectFlat = (s: KeyImagesState): FlatImage[] => flattenImages(s.lesions, s.general);
export const selectImageCount = (s: KeyImagesState): number => selectFlat(s).length;
/** The images an action lets go of: one by its id, one lesion's, or all. */
export const selectImagesWithId = (s: KeyImagesState, id: string): KeyImageEntry[] =>
  selectFlat(s)
    .filter((f) => f.image.id === id)
    .map((f) => f.image);
export const selectLesionImages = (s: KeyImagesState, id: string): KeyImageEntry[] => s.lesions.find((l) => l.id === id)?.images ?? [];
export const selectAllImages = (s: KeyImagesState): KeyImageEntry[] => selectFlat(s).map((f) => f.image);
