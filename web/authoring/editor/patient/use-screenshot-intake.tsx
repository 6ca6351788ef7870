// The editor's screenshot action: ask what the capture holds, open the overlay, read the image
// and merge it into the case. In a check at the input step the image is the report under check
// and goes to the findings instead, without the question.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { runOcr, useScreenshot } from '../../../platform';
import type { OcrCategory } from '../../shared';
import { runGuard } from '../runs/case-guard';
import { useEditorStoreApi, type EditorState, type EditorStore } from '../store';
import { mergeScreenshotReading } from './intake';
import './patient-pane.css';

export const EDITOR_CAPTURE_CATEGORIES: readonly { id: OcrCategory; label: string; description: string }[] = [
  { id: 'auto', label: '🔍 自動識別', description: '画面全体から情報を抽出' },
  { id: 'patient_info', label: '👤 患者情報', description: '患者名・ID・検査種別など' },
  { id: 'exam_purpose', label: '📋 検査目的', description: '臨床情報・依頼理由' },
  { id: 'past_report', label: '📄 過去レポート', description: '所見・印象を1件として取得' },
];

const capturesReport = (s: EditorState) => s.editorMode === 'check' && s.currentStep === 0;

export interface EditorScreenshotIntakeOptions {
  /** The check-mode capture of the report under check (the findings pane's). */
  onReportCapture: (imageBase64: string) => Promise<void>;
}

export interface EditorScreenshotIntake {
  startEditorScreenshot: () => void;
  /** From a capture's arrival until its reading has ended. */
  screenshotBusy: boolean;
  /** The category chooser while it is open, else null. */
  chooser: ReactNode;
}

/**
 * Reads a capture into the case it was taken in: a reading that ends after that case has ended
 * (a new report, a draft load, a sign-out) is dropped, so the old patient never reaches the next.
 */
export async function readCapture(
  store: EditorStore,
  image: string,
  category: OcrCategory,
  reportCapture: (image: string) => Promise<void>,
  read: typeof runOcr = runOcr,
): Promise<void> {
  const g = runGuard(store);
  try {
    if (capturesReport(store.getState())) await reportCapture(image);
    else {
      const reading = await read(image, 'full', category);
      if (g.live()) mergeScreenshotReading(store, reading);
    }
  } catch {
    // A failed reading changes nothing and says nothing; the doctor can capture again.
  }
}

export function useEditorScreenshotIntake({ onReportCapture }: EditorScreenshotIntakeOptions): EditorScreenshotIntake {
  const store = useEditorStoreApi();
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  const category = useRef<OcrCategory>('auto');
  const reportCapture = useRef(onReportCapture);
  useEffect(() => {
    reportCapture.current = onReportCapture;
  });

  const onRawCapture = useCallback(
    (image: string) => {
      const chosen = category.current;
      category.current = 'auto';
      setBusy(true);
      void readCapture(store, image, chosen, (img) => reportCapture.current(img)).finally(() => setBusy(false));
    },
    [store],
  );
  const { openOverlay } = useScreenshot({ onRawCapture });

  const startEditorScreenshot = useCallback(() => {
    if (capturesReport(store.getState())) openOverlay();
    else setChoosing(true);
  }, [store, openOverlay]);

  const choose = (id: OcrCategory) => {
    category.current = id;
    setChoosing(false);
    openOverlay();
  };

  const chooser = choosing ? <CaptureChooser onChoose={choose} onCancel={() => setChoosing(false)} /> : null;
  return { startEditorScreenshot, screenshotBusy: busy, chooser };
}

function CaptureChooser({ onChoose, onCancel }: { onChoose: (id: OcrCategory) => void; onCancel: () => void }) {
  const cancel = useRef(onCancel);
  useEffect(() => {
    cancel.current = onCancel;
  });
  // Escape closes it as it does any modal box.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') cancel.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div className="vq-epat-backdrop" data-testid="capture-chooser-backdrop" onClick={onCancel}>
      <div className="vq-epat-dialog" role="dialog" aria-modal="true" aria-label="何をキャプチャしますか？" onClick={(e) => e.stopPropagation()}>
        <div className="vq-epat-dialog__title">何をキャプチャしますか？</div>
        <div className="vq-epat-chooser">
          {EDITOR_CAPTURE_CATEGORIES.map((c) => (
            <button key={c.id} type="button" className="vq-epat-chooser__item" onClick={() => onChoose(c.id)}>
              <span className="vq-epat-chooser__label">{c.label}</span>
              <span className="vq-epat-chooser__note">{c.description}</span>
            </button>
          ))}
        </div>
        <button type="button" className="vq-epat-button" onClick={onCancel}>
          キャンセル
        </button>
      </div>
    </div>
  );
}
