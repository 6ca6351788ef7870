// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { addFile, addFiles, clearAll, createKeyImagesStore, detect, type KeyImagesServices } from './key-images-flow';
import { selectImageCount } from './key-images-state';
import { MAX_IMAGES } from './model';

const png = (name = 'a.png') => new File([new Uint8Array([1, 2, 3])], name, { type: 'image/png' });
const bmp = () => new File([new Uint8Array([4, 5, 6])], 'b.bmp', { type: 'image/bmp' });

function services(over: Partial<KeyImagesServices> = {}) {
  const released: string[] = [];
  let n = 0;
  const s: KeyImagesServices = {
    bmpToPng: vi.fn(async () => png('converted.png')),
    detectImageMeta: vi.fn(async () => ({}) as never),
    readClipboard: vi.fn(async () => []),
    previewUrl: () => `blob:${++n}`,
    releaseUrl: (url) => void released.push(url),
    ...over,
  };
  return { s, released };
}

describe('the key-image set without React', () => {
  it('stops at the limit reached while a bitmap was being converted', async () => {
    const store = createKeyImagesStore();
    let finishConversion!: () => void;
    const { s } = services({
      bmpToPng: () => new Promise((resolve) => (finishConversion = () => resolve(png('converted.png')))),
    });
    const converting = addFile(store, s, bmp(), 'file');
    await addFiles(store, s, Array.from({ length: MAX_IMAGES }, (_, i) => png(`${i}.png`)), 'file');
    finishConversion();
    expect(await converting).toBe(false);
    expect(selectImageCount(store.getState())).toBe(MAX_IMAGES);
    expect(store.getState().message).toContain(String(MAX_IMAGES));
  });

  it('gives back every preview URL when the set is cleared', async () => {
    const store = createKeyImagesStore();
    const { s, released } = services();
    await addFiles(store, s, [png(), png()], 'file');
    clearAll(store, s);
    expect(released.sort()).toEqual(['blob:1', 'blob:2']);
    expect(selectImageCount(store.getState())).toBe(0);
  });

  it('drops the answer for a set aborted since the call', async () => {
    const store = createKeyImagesStore();
    const { s } = services();
    const controller = new AbortController();
    const call = detect(store, s, [png()], controller.signal);
    expect(store.getState().detectStatus).toBe('detecting');
    controller.abort();
    await call;
    expect(store.getState().detectStatus).toBe('detecting');
  });
});
