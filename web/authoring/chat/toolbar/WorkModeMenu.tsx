// The work-mode menu: report creation by sub-mode, the check, and the consultation.
import { useEffect, useRef, useState } from 'react';
import { CheckIcon, ChevronDownIcon, useAppStore, useAuthStore, type ChatMode, type SubMode } from '../../../platform';

export type ModeChange = (mode: ChatMode, subMode?: SubMode) => void;

type Flag = 'checkupModeEnabled' | 'emergencyModeEnabled' | 'consultEnabled';
interface Entry<K> {
  id: K;
  name: string;
  description: string;
  /** The user's flag that offers it; none: always offered. */
  flag?: Flag;
}

export const SUB_MODE_ENTRIES: readonly Entry<SubMode>[] = [
  { id: 'normal', name: 'ノーマル', description: '一般的な読影レポート' },
  { id: 'checkup', name: '健康診断', description: '健診向けレポート形式', flag: 'checkupModeEnabled' },
  { id: 'emergency', name: '夜間救急', description: '救急読影用の簡潔形式', flag: 'emergencyModeEnabled' },
];

export const OTHER_MODE_ENTRIES: readonly Entry<Exclude<ChatMode, 'create'>>[] = [
  { id: 'check', name: 'レポートチェック', description: '既存レポートの校正・確認' },
  { id: 'consult', name: '診断相談', description: '画像所見の鑑別・相談', flag: 'consultEnabled' },
];

function MenuEntry({ name, description, current, onPick }: { name: string; description: string; current: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={current}
      className={`vq-mode-menu__entry${current ? ' vq-mode-menu__entry--current' : ''}`}
      onClick={onPick}
    >
      <span className="vq-mode-menu__texts">
        <span className="vq-mode-menu__name">{name}</span>
        <span className="vq-mode-menu__desc">{description}</span>
      </span>
      {current ? (
        <span className="vq-mode-menu__check">
          <CheckIcon />
        </span>
      ) : null}
    </button>
  );
}

export function WorkModeMenu({ onModeChange }: { onModeChange: ModeChange }) {
  const mode = useAppStore((s) => s.mode);
  const subMode = useAppStore((s) => s.subMode);
  const user = useAuthStore((s) => s.user);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  const offered = <K,>(entries: readonly Entry<K>[]) => entries.filter((e) => !e.flag || user?.[e.flag] === true);
  const subName = SUB_MODE_ENTRIES.find((e) => e.id === subMode)?.name ?? '';
  const pick = (next: ChatMode, sub?: SubMode) => {
    setOpen(false);
    onModeChange(next, sub);
  };

  return (
    <div className="vq-mode-menu" ref={root}>
      <button type="button" className="vq-mode-menu__button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {mode === 'create' ? (
          <>
            レポート作成<span className="vq-mode-menu__sub">{subName}</span>
          </>
        ) : mode === 'check' ? (
          'レポートチェック'
        ) : (
          '診断相談'
        )}
        <ChevronDownIcon />
      </button>
      {open ? (
        <div className="vq-mode-menu__list" role="menu">
          <div className="vq-mode-menu__heading">レポート作成</div>
          {offered(SUB_MODE_ENTRIES).map((e) => (
            <MenuEntry
              key={e.id}
              name={e.name}
              description={e.description}
              current={mode === 'create' && subMode === e.id}
              onPick={() => pick('create', e.id)}
            />
          ))}
          <div className="vq-mode-menu__separator" role="separator" />
          {offered(OTHER_MODE_ENTRIES).map((e) => (
            <MenuEntry key={e.id} name={e.name} description={e.description} current={mode === e.id} onPick={() => pick(e.id)} />
          ))}
        </div>
      ) : null}
    </div>
  );
}
