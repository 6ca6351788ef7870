// The style-manual picker of the chat toolbar and the editor's second bar: which manual the
// main window applies (shared by both work modes through the app store) and whether it is
// applied to each new draft on its own.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { BookIcon, CheckIcon, ChevronDownIcon, useAppStore, useSettingsStore } from '../../../platform';
import { fetchStyleManuals, isHospitalManual, type StyleManualSummary } from '../../service';
import './style-manual-picker.css';

export function StyleManualPicker() {
  const selectedId = useAppStore((s) => s.selectedManualId);
  const autoApply = useSettingsStore((s) => s.settings.styleManualAutoApply);
  const [open, setOpen] = useState(false);
  // null until a list with entries arrived: an empty or failed answer loads again on the
  // next opening.
  const [manuals, setManuals] = useState<StyleManualSummary[] | null>(null);
  const [loading, setLoading] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const loadingNow = useRef(false);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  const load = useCallback(async () => {
    if (loadingNow.current) return;
    loadingNow.current = true;
    setLoading(true);
    // A list that could not be loaded reads like an empty one here: the menu says no manual
    // is registered, nothing is preselected, and the next opening asks again.
    const { value: items } = await fetchStyleManuals();
    loadingNow.current = false;
    if (!shown.current) return;
    setLoading(false);
    setManuals(items.length > 0 ? items : null);
    const preset = useSettingsStore.getState().settings.defaultStyleManualId;
    const app = useAppStore.getState();
    if (preset && app.selectedManualId === null && items.some((m) => m.id === preset)) app.setSelectedManualId(preset);
  }, []);

  const toggle = () => {
    if (!open && manuals === null) void load();
    setOpen(!open);
  };

  const choose = (id: string | null) => {
    useAppStore.getState().setSelectedManualId(id);
    setOpen(false);
  };

  const switchAutoApply = () => {
    const settings = useSettingsStore.getState();
    void settings.save({ styleManualAutoApply: !settings.settings.styleManualAutoApply });
  };

  // The menu opens under the button and is moved left as far as it would run past the window's
  // right edge (the picker sits toward the right of a narrow window), never past its left edge.
  const popover = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = popover.current;
    if (!open || !el) return;
    el.style.left = '';
    const box = el.getBoundingClientRect();
    const overflow = box.right - (document.documentElement.clientWidth - POPOVER_MARGIN);
    if (overflow > 0) el.style.left = `${-Math.min(overflow, box.left - POPOVER_MARGIN)}px`;
  }, [open]);

  const title = (selectedId !== null && manuals?.find((m) => m.id === selectedId)?.title) || 'マニュアル';

  return (
    <div className="vq-manual-picker" ref={root}>
      <button
        type="button"
        className={`vq-manual-picker__button${selectedId !== null ? ' vq-manual-picker__button--active' : ''}`}
        aria-haspopup="menu"
        aria-expanded={open}
        title={title}
        onClick={toggle}
      >
        <BookIcon />
        <span className="vq-manual-picker__title">{title}</span>
        <ChevronDownIcon />
      </button>
      {open && (
        <div className="vq-manual-picker__popover" ref={popover}>
          <div className="vq-manual-picker__list">
            {loading ? (
              <p className="vq-manual-picker__note">読み込み中...</p>
            ) : manuals === null ? (
              <p className="vq-manual-picker__note">マニュアルが登録されていません</p>
            ) : (
              <div role="menu">
                <Entry label="なし（適用しない）" checked={selectedId === null} onChoose={() => choose(null)} />
                {manuals.map((m) => (
                  <Entry
                    key={m.id}
                    label={m.title}
                    owner={isHospitalManual(m) ? '病院' : '個人'}
                    checked={m.id === selectedId}
                    onChoose={() => choose(m.id)}
                  />
                ))}
              </div>
            )}
          </div>
          <div className="vq-manual-picker__auto">
            <span>自動適用</span>
            <button
              type="button"
              role="switch"
              aria-checked={autoApply}
              aria-label="自動適用"
              className={`vq-manual-picker__switch${autoApply ? ' vq-manual-picker__switch--on' : ''}`}
              onClick={switchAutoApply}
            >
              <span className="vq-manual-picker__knob" />
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

const POPOVER_MARGIN = 8;

function Entry({ label, owner, checked, onChoose }: { label: string; owner?: string; checked: boolean; onChoose: () => void }) {
  return (
    <button type="button" role="menuitemradio" aria-checked={checked} className="vq-manual-picker__entry" onClick={onChoose}>
      <span className="vq-manual-picker__check">{checked && <CheckIcon />}</span>
      <span className="vq-manual-picker__entry-title">{label}</span>
      {owner && <span className="vq-manual-picker__owner">{owner}</span>}
    </button>
  );
}
