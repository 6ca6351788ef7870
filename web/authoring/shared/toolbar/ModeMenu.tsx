// The work-mode menu: report creation by sub-mode, the check, and the consultation; the chat's
// menu (`WorkModeMenu`) and the editor's are both made of `ModeMenu`.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { CheckIcon, ChevronDownIcon, useAppStore, useAuthStore, type ChatMode, type FeatureFlags, type SubMode, type User } from '../../../platform';
import './toolbar.css';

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

/** The entries the user may use; a flag the user record lacks counts as off. */
export const offeredModeEntries = <T extends { flag?: keyof FeatureFlags }>(entries: readonly T[], user: User | null): T[] =>
  entries.filter((e) => !e.flag || user?.[e.flag] === true);

/** One line of a mode menu: what it is, whether it is the current one, and what picking it does. */
export interface ModeMenuItem {
  key: string;
  name: string;
  description: string;
  current: boolean;
  onPick: () => void;
}

function MenuEntry({ name, description, current, onPick }: Omit<ModeMenuItem, 'key'>) {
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

/**
 * A mode menu's button and list: the report sub-modes under "レポート作成", a separator, the other
 * modes. The chat's and the editor's menus differ only in the store they read and write.
 */
export function ModeMenu({ label, reportItems, otherItems }: { label: ReactNode; reportItems: ModeMenuItem[]; otherItems: ModeMenuItem[] }) {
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

  const entry = ({ key, onPick, ...item }: ModeMenuItem) => (
    <MenuEntry
      key={key}
      {...item}
      onPick={() => {
        setOpen(false);
        onPick();
      }}
    />
  );

  return (
    <div className="vq-mode-menu" ref={root}>
      <button type="button" className="vq-mode-menu__button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
        <ChevronDownIcon />
      </button>
      {open ? (
        <div className="vq-mode-menu__list" role="menu">
          <div className="vq-mode-menu__heading">レポート作成</div>
          {reportItems.map(entry)}
          <div className="vq-mode-menu__separator" role="separator" />
          {otherItems.map(entry)}
        </div>
      ) : null}
    </div>
  );
}

export function WorkModeMenu({ onModeChange }: { onModeChange: ModeChange }) {
  const mode = useAppStore((s) => s.mode);
  const subMode = useAppStore((s) => s.subMode);
  const user = useAuthStore((s) => s.user);
  const subName = SUB_MODE_ENTRIES.find((e) => e.id === subMode)?.name ?? '';

  return (
    <ModeMenu
      label={
        mode === 'create' ? (
          <>
            レポート作成<span className="vq-mode-menu__sub">{subName}</span>
          </>
        ) : mode === 'check' ? (
          'レポートチェック'
        ) : (
          '診断相談'
        )
      }
      reportItems={offeredModeEntries(SUB_MODE_ENTRIES, user).map((e) => ({
        key: e.id,
        name: e.name,
        description: e.description,
        current: mode === 'create' && subMode === e.id,
        onPick: () => onModeChange('create', e.id),
      }))}
      otherItems={offeredModeEntries(OTHER_MODE_ENTRIES, user).map((e) => ({
        key: e.id,
        name: e.name,
        description: e.description,
        current: mode === e.id,
        onPick: () => onModeChange(e.id, undefined),
      }))}
    />
  );
}
