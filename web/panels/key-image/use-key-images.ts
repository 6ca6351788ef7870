// The panel's image set: intake from every route, lesion grouping, and the modality and
// body-region recognition that follows each change of the set.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDoctorText } from '../../platform';
import { bmpToPng } from './bmp';
import {
  GENERAL_TARGET,
  MAX_IMAGES,
  MAX_LESIONS,
  acceptableFile,
  emptyLesion,
  flattenImages,
  imageSignature,
  limitMessage,
  newImageId,
  nextLesionId,
  type ImageSource,
  type KeyImageEntry,
  type KeyImageLesion,
} from './model';
import { detectImageMeta, type ImageMetaDetection } from './service';

export type DetectStatus = 'idle' | 'detecting' | 'success' | 'low_conf' | 'error';

interface ImageSet {
  lesions: KeyImageLesion[];
  general: KeyImageEntry[];
}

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

/** One selector's value with its hand-chosen flag and its short glow after a fill-in. */
function useRecognisedValue() {
  const [value, setValue] = useState<string | null>(null);
  const [touched, setTouched] = useState(false);
  const [glow, setGlow] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const flash = useCallback(() => {
    setGlow(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setGlow(false), GLOW_MS);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return { value, setValue, touched, setTouched, glow, flash };
}

export function useKeyImages() {
  const [set, setSet] = useState<ImageSet>({ lesions: [emptyLesion('L1')], general: [] });
  const current = useRef(set);
  const [activeTarget, setActiveTargetState] = useState('L1');
  const active = useRef('L1');
  const [message, setMessage] = useState<string | null>(null);

  // Every change goes through here, so a run of several files sees the count it has reached.
  const update = useCallback((change: (s: ImageSet) => ImageSet) => {
    current.current = change(current.current);
    setSet(current.current);
  }, []);
  const setActiveTarget = useCallback((target: string) => {
    active.current = target;
    setActiveTargetState(target);
  }, []);

  const flat = flattenImages(set.lesions, set.general);
  const imageCount = flat.length;

  /** Adds one file to `target` (default: the active one); false when the limit stopped it. */
  const addFile = useCallback(
    async (file: File, source: ImageSource, target: string = active.current): Promise<boolean> => {
      const count = flattenImages(current.current.lesions, current.current.general).length;
      if (count >= MAX_IMAGES) {
        setMessage(limitMessage(count));
        return false;
      }
      if (!acceptableFile(file)) return true;
      const upload = file.type === 'image/bmp' ? await bmpToPng(file) : file;
      if (!upload) return true;
      // The conversion takes a moment: the limit may have been reached meanwhile.
      const now = flattenImages(current.current.lesions, current.current.general).length;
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
      update((s) => {
        if (target === GENERAL_TARGET) return { ...s, general: [...s.general, entry] };
        // A lesion removed while its image was converted: the image goes to the first lesion.
        const into = s.lesions.some((l) => l.id === target) ? target : s.lesions[0]!.id;
        return { ...s, lesions: s.lesions.map((l) => (l.id === into ? { ...l, images: [...l.images, entry] } : l)) };
      });
      return true;
    },
    [update],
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
    [addFile],
  );

  const removeImage = useCallback(
    (id: string) => {
      const s = current.current;
      release(flattenImages(s.lesions, s.general).filter((f) => f.image.id === id).map((f) => f.image));
      update((s) => ({
        lesions: s.lesions.map((l) => ({ ...l, images: l.images.filter((i) => i.id !== id) })),
        general: s.general.filter((i) => i.id !== id),
      }));
    },
    [update],
  );

  const setSequence = useCallback(
    (id: string, value: string) =>
      update((s) => ({
        lesions: s.lesions.map((l) => ({ ...l, images: l.images.map((i) => (i.id === id ? { ...i, sequenceOrPhase: value } : i)) })),
        general: s.general.map((i) => (i.id === id ? { ...i, sequenceOrPhase: value } : i)),
      })),
    [update],
  );

  const addLesion = useCallback(() => {
    if (current.current.lesions.length >= MAX_LESIONS) return;
    const id = nextLesionId(current.current.lesions);
    update((s) => ({ ...s, lesions: [...s.lesions, emptyLesion(id)] }));
    setActiveTarget(id);
  }, [update, setActiveTarget]);

  const editLesion = useCallback(
    (id: string, field: 'name' | 'location' | 'memo', value: string) =>
      update((s) => ({ ...s, lesions: s.lesions.map((l) => (l.id === id ? { ...l, [field]: value } : l)) })),
    [update],
  );

  const moveLesion = useCallback(
    (id: string, by: -1 | 1) =>
      update((s) => {
        const at = s.lesions.findIndex((l) => l.id === id);
        const to = at + by;
        if (at < 0 || to < 0 || to >= s.lesions.length) return s;
        const lesions = [...s.lesions];
        [lesions[at], lesions[to]] = [lesions[to]!, lesions[at]!];
        return { ...s, lesions };
      }),
    [update],
  );

  const removeLesion = useCallback(
    (id: string) => {
      const s = current.current;
      const lesion = s.lesions.find((l) => l.id === id);
      if (!lesion) return;
      release(lesion.images);
      if (s.lesions.length === 1) {
        update((s) => ({ ...s, lesions: [emptyLesion(id)] }));
        return;
      }
      const rest = s.lesions.filter((l) => l.id !== id);
      update((s) => ({ ...s, lesions: s.lesions.filter((l) => l.id !== id) }));
      if (active.current === id) setActiveTarget(rest[0]!.id);
    },
    [update, setActiveTarget],
  );

  const clearAll = useCallback(() => {
    const s = current.current;
    release(flattenImages(s.lesions, s.general).map((f) => f.image));
    update(() => ({ lesions: [emptyLesion('L1')], general: [] }));
    setActiveTarget('L1');
  }, [update, setActiveTarget]);

  // ---- recognition ----
  const modality = useRecognisedValue();
  const bodyPart = useRecognisedValue();
  const [detectStatus, setDetectStatus] = useState<DetectStatus>('idle');
  const [detected, setDetected] = useState<ImageMetaDetection | null>(null);
  const [scanActive, setScanActive] = useState(false);
  const lastSignature = useRef('');
  const inFlight = useRef<AbortController | null>(null);
  const scanTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  // The latest touched flags, for an answer that arrives after the doctor chose by hand.
  const touched = useRef({ modality: false, bodyPart: false });
  touched.current = { modality: modality.touched, bodyPart: bodyPart.touched };
  const { setValue: setModality, flash: flashModality, setTouched: setModalityTouched } = modality;
  const { setValue: setBodyPart, flash: flashBodyPart, setTouched: setBodyPartTouched } = bodyPart;

  useEffect(() => {
    const images = flattenImages(set.lesions, set.general);
    if (images.length === 0) {
      inFlight.current?.abort();
      inFlight.current = null;
      setDetectStatus('idle');
      setDetected(null);
      setModalityTouched(false);
      setBodyPartTouched(false);
      setScanActive(false);
      lastSignature.current = '';
      return;
    }
    const signature = imageSignature(images);
    if (signature === lastSignature.current) return;
    setScanActive(true);
    clearTimeout(scanTimer.current);
    scanTimer.current = setTimeout(() => setScanActive(false), SCAN_MS);
    const wait = setTimeout(() => {
      lastSignature.current = signature;
      inFlight.current?.abort();
      const controller = new AbortController();
      inFlight.current = controller;
      setDetectStatus('detecting');
      detectImageMeta(
        images.map((f) => f.image.file),
        controller.signal,
      ).then(
        (a) => {
          if (controller.signal.aborted) return;
          const low = a.confidence < 0.5 || (!a.modality && !a.body_part);
          setDetected(a);
          setDetectStatus(a.error ? 'error' : low ? 'low_conf' : 'success');
          if (a.modality && !touched.current.modality) {
            setModality(a.modality);
            flashModality();
          }
          if (a.body_part && !touched.current.bodyPart) {
            setBodyPart(a.body_part);
            flashBodyPart();
          }
        },
        () => {
          if (!controller.signal.aborted) setDetectStatus('error');
        },
      );
    }, DETECT_DELAY_MS);
    return () => clearTimeout(wait);
  }, [set, setModality, setBodyPart, flashModality, flashBodyPart, setModalityTouched, setBodyPartTouched]);

  useEffect(
    () => () => {
      inFlight.current?.abort();
      clearTimeout(scanTimer.current);
    },
    [],
  );

  return {
    lesions: set.lesions,
    general: set.general,
    flat,
    imageCount,
    activeTarget,
    setActiveTarget,
    message,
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
    modality,
    bodyPart,
    detectStatus,
    detected,
    scanActive,
  };
}

export type KeyImages = ReturnType<typeof useKeyImages>;
