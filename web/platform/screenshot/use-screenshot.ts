// The main window's side of a screen capture: opens the overlay and takes the image that the
// shell delivers, handing it on raw or reading it through OCR first.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Patient } from '../app-store/records';
import { useShellEvent } from '../shell/use-shell-event';
import { runOcr } from '../ocr/ocr';
import { errorText } from '../doctor-text/doctor-text';
import { invoke } from '../shell';
import { SCREENSHOT_CANCELLED_EVENT, SCREENSHOT_CAPTURED_MAIN_EVENT, SCREENSHOT_ERROR_EVENT } from './events';

export type ScreenshotStatus = 'idle' | 'selecting' | 'processing' | 'done' | 'error';

export interface UseScreenshotOptions {
  /** Takes the Base64 PNG as it came; no OCR is run. */
  onRawCapture?: (image: string) => void;
  onPatientExtracted?: (patient: Patient) => void;
  onTextExtracted?: (text: string) => void;
}

export interface UseScreenshot {
  status: ScreenshotStatus;
  error: string;
  previewImage: string | null;
  openOverlay: () => void;
  reset: () => void;
}

/** An Error's own message, else the fixed sentence: commands reject with bare texts. */
const messageOr = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function useScreenshot(options: UseScreenshotOptions = {}): UseScreenshot {
  const [status, setStatus] = useState<ScreenshotStatus>('idle');
  const [error, setError] = useState('');
  const [previewImage, setPreviewImage] = useState<string | null>(null);

  // The callbacks of the latest render, whatever render subscribed.
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useShellEvent<unknown>(SCREENSHOT_CAPTURED_MAIN_EVENT, (payload) => {
    if (typeof payload !== 'string') {
      console.error('[useScreenshot] screenshot-captured-main: 画像がありません');
      return;
    }
    console.log('[useScreenshot] screenshot-captured-main 受信, payload長:', payload.length);
    setPreviewImage(`data:image/png;base64,${payload}`);
    const { onRawCapture, onPatientExtracted, onTextExtracted } = latest.current;
    if (onRawCapture) {
      setStatus('done');
      onRawCapture(payload);
      return;
    }
    setStatus('processing');
    void (async () => {
      try {
        if (onPatientExtracted) {
          const result = await runOcr(payload, 'patient');
          // The screen that asked may have gone while the service was reading.
          if (!mounted.current) return;
          (latest.current.onPatientExtracted ?? onPatientExtracted)(result.patient ?? {});
        } else if (onTextExtracted) {
          const result = await runOcr(payload, 'full');
          if (!mounted.current) return;
          (latest.current.onTextExtracted ?? onTextExtracted)(result.raw ?? '');
        }
        setStatus('done');
      } catch (e) {
        console.error('[useScreenshot] OCR失敗:', e);
        setError(messageOr(e, 'OCR処理に失敗しました'));
        setStatus('error');
      }
    })();
  });

  useShellEvent<unknown>(SCREENSHOT_ERROR_EVENT, (payload) => {
    console.error('[useScreenshot] キャプチャエラー:', payload);
    setError(`キャプチャに失敗しました: ${errorText(payload)}`);
    setStatus('error');
  });

  useShellEvent(SCREENSHOT_CANCELLED_EVENT, () => {
    console.log('[useScreenshot] キャンセル');
    setStatus('idle');
  });

  const openOverlay = useCallback(() => {
    setStatus('selecting');
    setError('');
    invoke('open_screenshot_overlay').catch((e: unknown) => {
      console.error('[useScreenshot] オーバーレイ起動失敗:', e);
      setError(messageOr(e, 'スクリーンショットを開けませんでした'));
      setStatus('error');
    });
  }, []);

  const reset = useCallback(() => {
    setStatus('idle');
    setPreviewImage(null);
    setError('');
  }, []);

  return { status, error, previewImage, openOverlay, reset };
}
