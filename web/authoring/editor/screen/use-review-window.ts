// The review-panel window of the window review mode: open while this screen is at step 1 in
// that mode, closed when either ends. Leaving the screen leaves an open window as it is.
import { useCallback, useEffect, useRef } from 'react';
import { closePanelWindow, openPanelWindow, useAuthStore, useSettingsStore } from '../../../platform';
import type { EditorStep } from '../store';

export function useReviewWindow(step: EditorStep, isCheckMode: boolean): { reopen: () => void } {
  const mode = useSettingsStore((s) => s.settings.reviewPanelMode);
  const opened = useRef(false);

  useEffect(() => {
    if (mode !== 'window' || step !== 1) {
      if (opened.current) {
        opened.current = false;
        void closePanelWindow('review-panel');
      }
      return;
    }
    if (!useAuthStore.getState().token || opened.current) return;
    opened.current = true;
    void openPanelWindow('open_review_panel', { isCheckMode });
  }, [mode, step, isCheckMode]);

  // The shell shows and focuses a review panel that is open already.
  const reopen = useCallback(() => {
    if (!useAuthStore.getState().token) return;
    void openPanelWindow('open_review_panel', { isCheckMode });
  }, [isCheckMode]);

  return { reopen };
}
