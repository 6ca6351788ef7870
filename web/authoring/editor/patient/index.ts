// stub: the patient folder's exports the editor screen uses; the owner's folder replaces it.
import type { ReactNode } from 'react';
import type { EditorStore } from '../store';

export function EditorPatientPane(_props: { onScreenshot: () => void; screenshotBusy: boolean; onLoadPreviousPatient: () => void }): ReactNode {
  return null;
}

export function useEditorScreenshotIntake(_options: { onReportCapture: (imageBase64: string) => Promise<void> }): {
  startEditorScreenshot: () => void;
  screenshotBusy: boolean;
  chooser: ReactNode;
} {
  return { startEditorScreenshot: () => {}, screenshotBusy: false, chooser: null };
}

export async function loadPreviousPatient(_store: EditorStore): Promise<void> {}

export async function analyzePastReportsQuietly(_store: EditorStore): Promise<void> {}
