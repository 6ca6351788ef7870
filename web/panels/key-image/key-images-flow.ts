// The key-image panel's work around its reducer, as plain functions over its store: files in
// (converted, counted against the limit), clipboard reads, object URLs given back, and the
// recognition call for the set as it is. The hook adds only the timers and React's lifetime.
import { defineReducerStore, isDoctorText, type ReducerStore } from '../../platform';
import { bmpToPng } from './bmp';
import {
  initialKeyImagesState,
  keyImagesReducer,
  selectAllImages,
  selectImageCount,
  selectImagesWithId,
  selectLesionImages,
  type KeyImagesAction,
  type KeyImagesState,
} from './key-images-state';
import { MAX_IMAGES, acceptableFile, limitMessage, newImageId, type ImageSource, type KeyImageEntry } from './model';
import { detectImageMeta } from './service';

export type KeyImagesStore = ReducerStore<KeyImagesState, KeyImagesAction>;

export const createKeyImagesStore = (): KeyImagesStore => defineReducerStore(keyImagesReducer, initialKeyImagesState);

export interface KeyImagesServices {
  bmpToPng: typeof bmpToPng;
  detectImageMeta: typeof detectImageMeta;
  readClipboard: () => Promise<ClipboardItems>;
  previewUrl: (file: File) => string;
  releaseUrl: (url: string) => void;
}

export const keyImagesServices: KeyImagesServices = {
  bmpToPng,
  detectImageMeta,
  readClipboard: () => navigator.clipboard.read(),
  previewUrl: (file) => URL.createObjectURL(file),
  releaseUrl: (url) => URL.revokeObjectURL(url),
};

// The web view's clipboard failures are its own English ("Read permission denied."): the doctor
// reads what they mean, the text itself goes to the console.
const clipboardCause = (e: unknown): string => {
  const text = e instanceof Error ? e.message : String(e);
  if (isDoctorText(text)) return text;
  console.warn('[key-image] clipboard read failed:', text);
  return e instanceof DOMException && e.name === 'NotAllowedError' ? 'アクセスが許可されていません' : '予期しないエラーです';
};

const release = (services: KeyImagesServices, images: readonly KeyImageEntry[]) => images.forEach((i) => services.releaseUrl(i.previewUrl));

/** Adds one file to `target` (default: the active one); false when the limit stopped it. */
export async function addFile(
  store: KeyImagesStore,
  services: KeyImagesServices,
  file: File,
  source: ImageSource,
  target: string = store.getState().activeTarget,
): Promise<boolean> {
  const { dispatch } = store.getState();
  const count = selectImageCount(store.getState());
  if (count >= MAX_IMAGES) {
    dispatch({ type: 'messageShown', message: limitMessage(count) });
    return false;
  }
  if (!acceptableFile(file)) return true;
  const upload = file.type === 'image/bmp' ? await services.bmpToPng(file) : file;
  if (!upload) return true;
  // The conversion takes a moment: the limit may have been reached meanwhile.
  const now = selectImageCount(store.getState());
  if (now >= MAX_IMAGES) {
    dispatch({ type: 'messageShown', message: limitMessage(now) });
    return false;
  }
  const entry: KeyImageEntry = { id: newImageId(), file: upload, previewUrl: services.previewUrl(upload), source, addedAt: Date.now() };
  dispatch({ type: 'imageAdded', entry, target });
  return true;
}

/** One after another, so each sees the count the ones before it reached. */
export async function addFiles(store: KeyImagesStore, services: KeyImagesServices, files: readonly File[], source: ImageSource, target?: string) {
  for (const f of files) await addFile(store, services, f, source, target);
}

/** Reads the clipboard's first image into `target`. */
export async function pasteFromClipboard(store: KeyImagesStore, services: KeyImagesServices, target?: string): Promise<void> {
  const show = (message: string) => store.getState().dispatch({ type: 'messageShown', message });
  try {
    const items = await services.readClipboard();
    for (const item of items) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (!type) continue;
      const blob = await item.getType(type);
      const ext = type.split('/')[1] || 'png';
      await addFile(store, services, new File([blob], `clipboard-${Date.now()}.${ext}`, { type }), 'paste', target);
      return;
    }
    show('クリップボードに画像が見つかりません。');
  } catch (e) {
    show(`クリップボードの読み取りに失敗: ${clipboardCause(e)}`);
  }
}

export function removeImage(store: KeyImagesStore, services: KeyImagesServices, id: string): void {
  release(services, selectImagesWithId(store.getState(), id));
  store.getState().dispatch({ type: 'imageRemoved', id });
}

export function removeLesion(store: KeyImagesStore, services: KeyImagesServices, id: string): void {
  release(services, selectLesionImages(store.getState(), id));
  store.getState().dispatch({ type: 'lesionRemoved', id });
}

export function clearAll(store: KeyImagesStore, services: KeyImagesServices): void {
  release(services, selectAllImages(store.getState()));
  store.getState().dispatch({ type: 'imagesCleared' });
}

/** Asks for the set's modality and body region; an answer for a set aborted since is dropped. */
export function detect(store: KeyImagesStore, services: KeyImagesServices, files: readonly File[], signal: AbortSignal): Promise<void> {
  const { dispatch } = store.getState();
  dispatch({ type: 'detectionStarted' });
  return services.detectImageMeta(files, signal).then(
    (answer) => {
      if (!signal.aborted) dispatch({ type: 'detectionAnswered', answer });
    },
    () => {
      if (!signal.aborted) dispatch({ type: 'detectionFailed' });
    },
  );
}
