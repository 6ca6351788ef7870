// The enlarged view of one image of the flattened list, walked with the arrows.
import { useEffect } from 'react';
import { SOURCE_MARK, type FlatImage } from './model';

export function ImageViewer({
  flat,
  index,
  onMove,
  onClose,
}: {
  flat: readonly FlatImage[];
  index: number;
  onMove: (index: number) => void;
  onClose: () => void;
}) {
  const count = flat.length;
  const step = (by: number) => onMove((index + by + count) % count);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
      else if (e.key === 'ArrowLeft') onMove((index - 1 + count) % count);
      else if (e.key === 'ArrowRight') onMove((index + 1) % count);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [index, count, onMove, onClose]);
  const { image } = flat[index]!;
  return (
    <div className="vq-ki-viewer" role="dialog" aria-label="画像プレビュー">
      <div className="vq-ki-viewer__top" onClick={onClose}>
        <span>{SOURCE_MARK[image.source]}</span>
        <span>
          {index + 1}/{count}
        </span>
        {image.sequenceOrPhase && <span>{image.sequenceOrPhase}</span>}
        <span>ダブルクリック画像プレビュー</span>
        <button type="button" aria-label="閉じる" onClick={onClose}>
          x
        </button>
      </div>
      <div className="vq-ki-viewer__middle">
        {count > 1 && (
          <button type="button" aria-label="前の画像" onClick={() => step(-1)}>
            ‹
          </button>
        )}
        <img src={image.previewUrl} alt={image.file.name} />
        {count > 1 && (
          <button type="button" aria-label="次の画像" onClick={() => step(1)}>
            ›
          </button>
        )}
      </div>
      <p className="vq-ki-viewer__bottom" onClick={onClose}>
        ← / → で切り替え、Esc または背景クリックで閉じる
      </p>
    </div>
  );
}
