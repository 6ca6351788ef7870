// The panel's image set: intake from every route, lesion grouping, and the modality and
// body-region recognition that follows each change of the set. The state and its changes are
// `keyImagesReducer`'s, held in a reducer store; the work around it is `key-images-flow.ts`'s;
// this hook adds the timers and React's lifetime.
import { useCallback, useEffect, useRef, useState } from 'react';
import * as flow from './key-images-flow';
import { selectFlat, type KeyImagesAction, type LesionField, type Recognised } from './key-images-state';
import { flattenImages, imageSignature, type ImageSource } from './model';

export type { DetectStatus } from './key-images-state';

const DETECT_DELAY_MS = 800;
const SCAN_MS = 1700;
const GLOW_MS = 1300;

/** Ends a selector's glow a moment after each fill-in; a newer fill-in starts the moment again. */
function useGlowEnd(which: Recognised, glow: number, dispatch: (action: KeyImagesAction) => void) {
  useEffect(() => {
    if (glow === 0) return;
    const t = setTimeout(() => dispatch({ type: 'glowEnded', which, glow }), GLOW_MS);
    return () => clearTimeout(t);
  }, [which, glow, dispatch]);
}

export function useKeyImages(services: flow.KeyImagesServices = flow.keyImagesServices) {
  // Every change goes through the store at once, so a run of several files sees the count it has reached.
  const [store] = useState(flow.createKeyImagesStore);
  const state = store();
  const { dispatch } = state;

  const setActiveTarget = useCallback((target: string) => dispatch({ type: 'targetActivated', target }), [dispatch]);
  const setMessage = useCallback((message: string | null) => dispatch({ type: 'messageShown', message }), [dispatch]);

  /** Adds one file to `target` (default: the active one); false when the limit stopped it. */
  const addFile = useCallback(
    (file: File, source: ImageSource, target?: string) => flow.addFile(store, services, file, source, target),
    [store, services],
  );
  const addFiles = useCallback(
    (files: readonly File[], source: ImageSource, target?: string) => flow.addFiles(store, services, files, source, target),
    [store, services],
  );
  /** Reads the clipboard's first image into `target`. */
  const pasteFromClipboard = useCallback((target?: string) => flow.pasteFromClipboard(store, services, target), [store, services]);
  const removeImage = useCallback((id: string) => flow.removeImage(store, services, id), [store, services]);

  const setSequence = useCallback((id: string, value: string) => dispatch({ type: 'sequenceSet', id, value }), [dispatch]);
  const addLesion = useCallback(() => dispatch({ type: 'lesionAdded' }), [dispatch]);
  const editLesion = useCallback(
    (id: string, field: LesionField, value: string) => dispatch({ type: 'lesionEdited', id, field, value }),
    [dispatch],
  );
  const moveLesion = useCallback((id: string, by: -1 | 1) => dispatch({ type: 'lesionMoved', id, by }), [dispatch]);

  const removeLesion = useCallback((id: string) => flow.removeLesion(store, services, id), [store, services]);
  const clearAll = useCallback(() => flow.clearAll(store, services), [store, services]);

  // ---- recognition ----
  const lastSignature = useRef('');
  const inFlight = useRef<AbortController | null>(null);
  const scanTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useGlowEnd('modality', state.modality.glow, dispatch);
  useGlowEnd('bodyPart', state.bodyPart.glow, dispatch);

  const { lesions, general } = state;
  useEffect(() => {
    const images = flattenImages(lesions, general);
    if (images.length === 0) {
      inFlight.current?.abort();
      inFlight.current = null;
      dispatch({ type: 'recognitionReset' });
      lastSignature.current = '';
      return;
    }
    const signature = imageSignature(images);
    if (signature === lastSignature.current) return;
    dispatch({ type: 'scanStarted' });
    clearTimeout(scanTimer.current);
    scanTimer.current = setTimeout(() => dispatch({ type: 'scanEnded' }), SCAN_MS);
    const wait = setTimeout(() => {
      lastSignature.current = signature;
      inFlight.current?.abort();
      const controller = new AbortController();
      inFlight.current = controller;
      void flow.detect(
        store,
        services,
        images.map((f) => f.image.file),
        controller.signal,
      );
    }, DETECT_DELAY_MS);
    return () => clearTimeout(wait);
  }, [lesions, general, dispatch, store, services]);

  useEffect(
    () => () => {
      inFlight.current?.abort();
      clearTimeout(scanTimer.current);
    },
    [],
  );

  const recognised = (which: Recognised) => {
    const v = state[which];
    return {
      value: v.value,
      touched: v.touched,
      glow: v.glow !== 0,
      /** The doctor's own choice: a later answer no longer overwrites it. */
      choose: (value: string | null) => dispatch({ type: 'valueChosen', which, value }),
      /** A suggestion taken: it counts as recognised again, and glows. */
      apply: (value: string) => dispatch({ type: 'suggestionApplied', which, value }),
    };
  };

  const flat = selectFlat(state);
  return {
    lesions,
    general,
    flat,
    imageCount: flat.length,
    activeTarget: state.activeTarget,
    setActiveTarget,
    message: state.message,
    setMessage,
    addFile,
    addFiles,
    pasteFromClipboard,
    removeImage,
    setSequence,
    addLesion,
    editLesion,
    moveLesion,
    removeLesion,
    clearAll,
    modality: recognised('modality'),
    bodyPart: recognised('bodyPart'),
    detectStatus: state.detectStatus,
    detected: state.detected,
    scanActive: state.scanActive,
  };
}

export type KeyImages = ReturnType<typeof useKeyImages>;
