// The main window's update notice in the bottom-right corner: the offer, the download, the
// outcome. It fades in and out; closing it never stops a running download.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CheckIcon, CloseIcon, CrossedCircleIcon, DownloadIcon } from '../ui/icons';
import type { UpdateInfo } from '../shell';
import type { UpdateStatus } from './use-updater';
import './update-toast.css';

export const TOAST_FADE_MS = 300;

export interface UpdateToastProps {
  status: UpdateStatus;
  updateInfo: UpdateInfo | null;
  progress: number;
  error: string;
  onInstall: () => void;
  onDismiss: () => void;
}

const isWanted = (s: UpdateStatus) => s === 'available' || s === 'downloading' || s === 'ready' || s === 'error';

const HEADERS: Partial<Record<UpdateStatus, { icon: ReactNode; title: string; tone: string }>> = {
  available: { icon: <DownloadIcon />, title: 'アップデート', tone: 'brand' },
  downloading: { icon: <DownloadIcon />, title: 'ダウンロード中...', tone: 'plain' },
  ready: { icon: <CheckIcon />, title: '更新の準備完了', tone: 'success' },
  error: { icon: <CrossedCircleIcon />, title: '更新エラー', tone: 'danger' },
};

export function UpdateToast({ status, updateInfo, progress, error, onInstall, onDismiss }: UpdateToastProps) {
  const [shown, setShown] = useState(false);
  const [closing, setClosing] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The status the toast last drew, kept while it fades out so the card does not go blank.
  const [drawn, setDrawn] = useState<UpdateStatus>(status);

  const onDismissRef = useRef(onDismiss);
  useEffect(() => {
    onDismissRef.current = onDismiss;
  });

  const fadeOut = (then?: () => void) => {
    clearTimeout(closeTimer.current);
    setClosing(true);
    closeTimer.current = setTimeout(() => {
      setShown(false);
      setClosing(false);
      then?.();
    }, TOAST_FADE_MS);
  };

  // Keyed on the status, not on "wanted": a new state arriving while the toast fades (an
  // install failure just after the doctor closed it) cancels the fade and shows.
  useEffect(() => {
    if (isWanted(status)) {
      clearTimeout(closeTimer.current);
      setDrawn(status);
      setClosing(false);
      setShown(true);
    } else if (shown) {
      fadeOut();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status]);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  if (!shown) return null;
  const close = () => fadeOut(() => onDismissRef.current());
  const header = HEADERS[drawn]!;

  return createPortal(
    <div
      className={`vq-toast${closing ? ' vq-toast--closing' : ''}`}
      role="status"
      aria-live="polite"
      data-status={drawn}
    >
      <div className="vq-toast__header">
        <span className={`vq-toast__icon vq-toast__icon--${header.tone}`}>{header.icon}</span>
        <span className="vq-toast__title">{header.title}</span>
        <button type="button" className="vq-toast__close" aria-label="閉じる" onClick={close}>
          <CloseIcon />
        </button>
      </div>
      {drawn === 'available' && updateInfo && (
        <>
          <p className="vq-toast__line">
            <strong>v{updateInfo.version}</strong> が利用可能です
          </p>
          {updateInfo.body !== '' && <p className="vq-toast__notes">{updateInfo.body}</p>}
          <div className="vq-toast__actions">
            <button type="button" className="vq-toast__primary" onClick={onInstall}>
              今すぐ更新
            </button>
            <button type="button" className="vq-toast__secondary" onClick={close}>
              後で
            </button>
          </div>
        </>
      )}
      {drawn === 'downloading' && (
        <>
          <div className="vq-toast__bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
            <div className="vq-toast__fill" style={{ width: `${progress}%` }} />
          </div>
          <p className="vq-toast__percent">{progress}%</p>
        </>
      )}
      {drawn === 'ready' && <p className="vq-toast__line">再起動してアップデートを適用してください</p>}
      {drawn === 'error' && <p className="vq-toast__error">{error}</p>}
    </div>,
    document.body,
  );
}
