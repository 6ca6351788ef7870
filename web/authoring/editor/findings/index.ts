// stub: the findings folder's exports the editor screen uses; the owner's folder replaces it.
import type { ReactNode } from 'react';
import type { EditorStore } from '../store';

export function EditorFindingsPane(_props: {
  compact: boolean;
  showScreenshot: boolean;
  onScreenshot: () => void;
  screenshotBusy: boolean;
  keyImage: boolean;
}): ReactNode {
  return null;
}

export async function appendReportCapture(_store: EditorStore, _imageBase64: string): Promise<void> {}
