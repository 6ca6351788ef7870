import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeDesktop, setShellImplementation, type FakeDesktop } from '../testing';
import { useScreenshot, type UseScreenshotOptions } from './use-screenshot';

let desktop: FakeDesktop;
let ocrBodies: Record<string, unknown>[];

/** The service's OCR answers `answer` with `status`, once `gate` opens; requests go to ocrBodies. */
function ocrAnswers(answer: unknown, status = 200, gate: Promise<void> = Promise.resolve()) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit) => {
      ocrBodies.push(JSON.parse(String(init.body)) as Record<string, unknown>);
      await gate;
      return new Response(JSON.stringify(answer), { status });
    }),
  );
}

beforeEach(() => {
  desktop = createFakeDesktop({ windows: ['main', 'screenshot-overlay'] });
  setShellImplementation(desktop.window('main'));
  ocrBodies = [];
  ocrAnswers({});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
});

async function mountHook(options?: UseScreenshotOptions) {
  const hook = renderHook((props: { options?: UseScreenshotOptions }) => useScreenshot(props.options), {
    initialProps: { options },
  });
  const main = desktop.window('main');
  await waitFor(() =>
    expect(
      ['screenshot-captured-main', 'screenshot-error', 'screenshot-cancelled'].map((e) => main.listenerCount(e)),
    ).toEqual([1, 1, 1]),
  );
  return hook;
}

const overlay = () => desktop.window('screenshot-overlay').shell;
const deliverImage = (image: string) => act(() => overlay().emitTo('main', 'screenshot-captured-main', image));

describe('useScreenshot', () => {
  it('starts idle and opens the overlay', async () => {
    desktop.handle('open_screenshot_overlay', () => null);
    const { result } = await mountHook();
    expect(result.current).toMatchObject({ status: 'idle', error: '', previewImage: null });
    act(() => result.current.openOverlay());
    expect(result.current.status).toBe('selecting');
    await waitFor(() => expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(1));
    expect(result.current.status).toBe('selecting');
  });

  it('a refused open shows the fixed sentence, as commands reject with bare texts', async () => {
    desktop.handle('open_screenshot_overlay', () => {
      throw 'オーバーレイウィンドウの作成に失敗しました: no display';
    });
    const { result } = await mountHook();
    act(() => result.current.openOverlay());
    await waitFor(() => expect(result.current.status).toBe('error'));
    expect(result.current.error).toBe('スクリーンショットを開けませんでした');
  });

  it('with onRawCapture hands the image on unchanged, ends done and runs no OCR', async () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { result, rerender } = await mountHook({ onRawCapture: first });
    rerender({ options: { onRawCapture: latest } }); // the latest render's callback is called
    await deliverImage('iVBORw0KGgo=');
    expect(latest).toHaveBeenCalledWith('iVBORw0KGgo=');
    expect(first).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ status: 'done', previewImage: 'data:image/png;base64,iVBORw0KGgo=' });
    expect(ocrBodies).toEqual([]);
  });

  it('with onPatientExtracted reads the image in the patient mode', async () => {
    let answer: () => void = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    ocrAnswers({ patient: { patient_id: 'P-7', name: '検証 花子' } }, 200, answered);
    const onPatientExtracted = vi.fn();
    const { result } = await mountHook({ onPatientExtracted });
    await deliverImage('AAAA');
    expect(result.current.status).toBe('processing');
    answer();
    await waitFor(() => expect(result.current.status).toBe('done'));
    expect(onPatientExtracted).toHaveBeenCalledWith({ id: 'P-7', name: '検証 花子' });
    expect(ocrBodies).toEqual([expect.objectContaining({ image: 'AAAA', mode: 'patient' })]);
  });

  it('with onTextExtracted reads the image in the full mode and passes the text', async () => {
    ocrAnswers({ text: '所見: 異常なし' });
    const onTextExtracted = vi.fn();
    const { result } = await mountHook({ onTextExtracted });
    await deliverImage('AAAA');
    await waitFor(() => expect(result.current.status).toBe('done'));
    expect(onTextExtracted).toHaveBeenCalledWith('所見: 異常なし');
    expect(ocrBodies).toEqual([expect.objectContaining({ mode: 'full' })]);
  });

  it.each([
    ['the service detail', { detail: '画像を読み取れませんでした' }, '画像を読み取れませんでした'],
    ['the fixed sentence when the error has no message', { detail: '' }, 'OCR処理に失敗しました'],
  ])('a failed OCR call shows %s', async (_name, answer, expected) => {
    ocrAnswers(answer, 500);
    const onPatientExtracted = vi.fn();
    const { result } = await mountHook({ onPatientExtracted });
    await deliverImage('AAAA');
    await waitFor(() => expect(result.current.status).toBe('error'));
    expect(result.current.error).toBe(expected);
    expect(onPatientExtracted).not.toHaveBeenCalled();
  });

  it('without callbacks keeps the preview and ends done without OCR', async () => {
    const { result } = await mountHook();
    await deliverImage('AAAA');
    await waitFor(() => expect(result.current.status).toBe('done'));
    expect(result.current.previewImage).toBe('data:image/png;base64,AAAA');
    expect(ocrBodies).toEqual([]);
  });

  it('a failed capture passes through error and ends idle with the error kept', async () => {
    const { result } = await mountHook({ onRawCapture: vi.fn() });
    const seen: string[] = [];
    await act(async () => {
      await overlay().emit('screenshot-error', '対象モニターが見つかりません');
    });
    seen.push(result.current.status);
    await act(async () => {
      await overlay().emit('screenshot-cancelled', '');
    });
    seen.push(result.current.status);
    expect(seen).toEqual(['error', 'idle']);
    expect(result.current.error).toBe('キャプチャに失敗しました: 対象モニターが見つかりません');
  });

  it('reset clears the preview and the error', async () => {
    const { result } = await mountHook();
    await deliverImage('AAAA');
    await act(async () => {
      await overlay().emit('screenshot-error', 'x');
    });
    act(() => result.current.reset());
    expect(result.current).toMatchObject({ status: 'idle', error: '', previewImage: null });
  });

  it('stops listening when its screen goes away', async () => {
    const { unmount } = await mountHook();
    unmount();
    expect(desktop.window('main').listenerCount()).toBe(0);
  });
});
