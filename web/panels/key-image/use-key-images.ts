// The panel's image set: intake from every route, lesion grouping, and the modality and
// body-region recognition that follows each change of the set. The state and its changes are
// `keyImagesReducer`'s; this hook adds the files, object URLs, timers and calls around it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDoctorText } from '../../platform';
import { bmpToPng } from './bmp';
import {
  initialKeyImagesState,
  keyImagesReducer,
  selectAllImages,
  selectFlat,
  selectImageCount,
  selectImagesWithId,
  selectLesionImages,
  type KeyImagesAction,
  type KeyImagesState,
  type LesionField,
  type Recognised,
} from './key-images-state';
import { MAX_IMAGES, acceptableFile, flattenImages, imageSignature, limitMessage, newImageId, type ImageSource, type KeyImageEntry } from './model';
import { detectImageMeta } from './service';

export type { DetectStatus } from './key-images-state';

const DETECT_DELAY_MS = 800;
const SCAN_MS = 1700;
const GLOW_MS = 1300;

const release = (images: readonly KeyImageEntry[]) => images.forEach((i) => URL.revokeObjectURL(i.previewUrl));

// The web view's clipboard failures are its own English ("Read permission denied."): the doctor
// reads what they mean, the text itself goes to the console.
const clipboardCause = (e: unknown): string => {
  const text = e instanceof Error ? e.message : String(e);
  if (isDoctorText(text)) return text;
  console.warn('[key-image] clipboard read failed:', text);
  return e instanceof DOMException && e.name === 'NotAllowedError' ? 'アクセスが許可されていません' : '予期しないエラーです';
};

/** Ends a selector's glow a moment after each fill-in; a newer fill-in starts the moment again. */
function useGlowEnd(which: Recognised, glow: number, dispatch: (action: KeyImagesAction) => void) {
  useEffect(() => {
    if (glow === 0) return;
    const t = setTimeout(() => dispatch({ type: 'glowEnded', which, glow }), GLOW_MS);
    return () => clearTimeout(t);
  }, [which, glow, dispatch]);
}

export function useKeyImages() {
  const [state, setState] = useState<KeyImagesState>(initialKeyImagesState);
  // Every change goes through here, at once, so a run of several files sees the count it has reached.
  const current = useRef(state);
  const dispatch = useCallback((action: KeyImagesAction) => {
    current.current = keyImagesReducer(current.current, action);
    setState(current.current);
  }, []);

  const setActiveTarget = useCallback((target: string) => dispatch({ type: 'targetActivated', target }), [dispatch]);
  const setMessage = useCallback((message: string | null) => dispatch({ type: 'messageShown', message }), [dispatch]);

  /** Adds one file to `target` (default: the active one); false when the limit stopped it. */
  const addFile = useCallback(
    async (file: File, source: ImageSource, target: string = current.current.activeTarget): Promise<boolean> => {
      const count = selectImageCount(current.current);
      if (count >= MAX_IMAGES) {
        setMessage(limitMessage(count));
        return false;
      }
      if (!acceptableFile(file)) return true;
      const upload = file.type === 'image/bmp' ? await bmpToPng(file) : file;
      if (!upload) return true;
      // The conversion takes a moment: the limit may have been reached meanwhile.
      const now = selectImageCount(current.current);
      if (now >= MAX_IMAGES) {
        setMessage(limitMessage(now));
        return false;
      }
      const entry: KeyImageEntry = {
        id: newImageId(),
        file: upload,
        previewUrl: URL.createObjectURL(upload),
        source,
        addedAt: Date.now(),
      };
      dispatch({ type: 'imageAdded', entry, target });
      return true;
    },
    [dispatch, setMessage],
  );

  const addFiles = useCallback(
    async (files: readonly File[], source: ImageSource, target?: string) => {
      for (const f of files) await addFile(f, source, target);
    },
    [addFile],
  );

  /** Reads the clipboard's first image into `target`. */
  const pasteFromClipboard = useCallback(
    async (target?: string) => {
      try {
        const items = await navigator.clipboard.read();
        for (const item of items) {
          const type = item.types.find((t) => t.startsWith('image/'));
          if (!type) continue;
          const blob = await item.getType(type);
          const ext = type.split('/')[1] || 'png';
          await addFile(new File([blob], `clipboard-${Date.now()}.${ext}`, { type }), 'paste', target);
          return;
        }
        setMessage('クリップボードに画像が見つかりません。');
      } catch (e) {
        setMessage(`クリップボードの読み取りに失敗: ${clipboardCause(e)}`);
      }
    },
    [addFile, setMessage],
  );

  const removeImage = useCallback(
    (id: string) => {
      release(selectImagesWithId(current.current, id));
      dispatch({ type: 'imageRemoved', id });
    },
    [dispatch],
  );

  const setSequence = useCallback((id: string, value: string) => dispatch({ type: 'sequenceSet', id, value }), [dispatch]);
  const addLesion = useCallback(() => dispatch({ type: 'lesionAdded' }), [dispatch]);
  const editLesion = useCallback(
    (id: string, field: LesionField, value: string) => dispatch({ type: 'lesionEdited', id, field, value }),
    [dispatch],
  );
  const moveLesion = useCallback((id: string, by: -1 | 1) => dispatch({ type: 'lesionMoved', id, by }), [dispatch]);

  const removeLesion = useCallback(
    (id: string) => {
      release(selectLesionImages(current.current, id));
      dispatch({ type: 'lesionRemoved', id });
    },
    [dispatch],
  );

  const clearAll = useCallback(() => {
    release(selectAllImages(current.current));
    dispatch({ type: 'imagesCleared' });
  }, [dispatch]);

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
      dispatch({ type: 'detectionStarted' });
      detectImageMeta(
        images.map((f) => f.image.file),
        controller.signal,
      ).then(
        (answer) => {
          if (!controller.signal.aborted) dispatch({ type: 'detectionAnswered', answer });
        },
        () => {
          if (!controller.signal.aborted) dispatch({ type: 'detectionFailed' });
        },
      );
    }, DETECT_DELAY_MS);
    return () => clearTimeout(wait);
  }, [lesions, general, dispatch]);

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
