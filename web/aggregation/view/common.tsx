// Pieces the summary box, the draft dialog and the window share: the session notice, raising
// the main window, and copying with its short "done" state.
import { useEffect, useRef, useState } from 'react';
import { shell } from '../../platform';

export const COPIED_MS = 1_500;
export const LOCAL_NOTICE = 'バックエンドに接続できないため、ローカル簡易生成です（AI生成ではありません）。';

/** Shows, restores and focuses the main window; any failure is ignored. */
export async function raiseMainWindow(): Promise<void> {
  try {
    const labels = await shell.getAllWindowLabels();
    if (!labels.includes('main')) return;
    await shell.show('main');
    await shell.unminimize('main').catch(() => {});
    await shell.setFocus('main');
  } catch {
    // Nothing to tell the doctor: the main window is theirs to find.
  }
}

export function MainWindowButton() {
  return (
    <button type="button" className="agg-button" onClick={() => void raiseMainWindow()}>
      メインウィンドウへ
    </button>
  );
}

/** The notice a section shows instead of its text once the session has expired. */
export function SessionNotice() {
  return (
    <div className="agg-session-notice" role="alert">
      <p>
        <strong>セッションが切れました。</strong>
        メインウィンドウで再ログイン後、集約ビューを開き直してください。
      </p>
      <MainWindowButton />
    </div>
  );
}

/** Copies through the web view's clipboard; `copied` is true for 1,500 ms after a copy. */
export function useCopy(): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return {
    copied,
    async copy(text: string) {
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        return;
      }
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    },
  };
}
