// The edit view's shortcut recorder: modifier toggles and a key selector. It reports a whole
// shortcut or the empty text, and holds an incomplete choice so the order of choosing is free.
import { useState } from 'react';
import {
  SHORTCUT_KEYS,
  SHORTCUT_MODIFIERS,
  formatTemplateShortcut,
  parseTemplateShortcut,
  templateShortcutRefusal,
  useSettingsStore,
  type ShortcutModifier,
  type ShortcutSelection,
} from '../../platform';

export interface ShortcutRecorderProps {
  value: string;
  /** Why the chosen key may not be taken besides the recorder's own rules (another template holds it). */
  refusal?: string | null;
  onChange: (text: string) => void;
}

export function ShortcutRecorder({ value, refusal: outside = null, onChange }: ShortcutRecorderProps) {
  const [selection, setSelection] = useState<{ from: string; sel: ShortcutSelection }>(() => ({
    from: value,
    sel: parseTemplateShortcut(value),
  }));
  // A value from outside (another template opened) replaces the selection; the text this
  // recorder reported itself keeps the selection, incomplete parts included.
  let sel = selection.sel;
  if (value !== selection.from) {
    sel = parseTemplateShortcut(value);
    setSelection({ from: value, sel });
  }

  const choose = (next: ShortcutSelection) => {
    const text = formatTemplateShortcut(next);
    setSelection({ from: text, sel: next });
    onChange(text);
  };
  const toggle = (m: ShortcutModifier) => {
    const modifiers = new Set(sel.modifiers);
    if (modifiers.has(m)) modifiers.delete(m);
    else modifiers.add(m);
    choose({ modifiers, key: sel.key });
  };

  const text = formatTemplateShortcut(sel);
  // A refused key is still shown as chosen, so the doctor sees what to change; the edit view
  // does not save it.
  const settings = useSettingsStore((s) => s.settings);
  const refusal = templateShortcutRefusal(text, settings) ?? (text ? outside : null);
  return (
    <div className="vq-bp-recorder">
      <div className="vq-bp-recorder__row">
        {SHORTCUT_MODIFIERS.map((m) => (
          <button
            key={m}
            type="button"
            className={`vq-bp-recorder__mod${sel.modifiers.has(m) ? ' vq-bp-recorder__mod--on' : ''}`}
            aria-pressed={sel.modifiers.has(m)}
            onClick={() => toggle(m)}
          >
            {m}
          </button>
        ))}
        <span aria-hidden="true">+</span>
        <select
          aria-label="キー"
          value={sel.key ?? ''}
          onChange={(e) => choose({ modifiers: sel.modifiers, key: e.target.value || null })}
        >
          <option value="">キーを選択...</option>
          {SHORTCUT_KEYS.map((k) => (
            <option key={k} value={k}>
              {k}
            </option>
          ))}
        </select>
      </div>
      {text ? (
        <div className="vq-bp-recorder__current">
          現在: <kbd>{text}</kbd>
          <button type="button" onClick={() => choose({ modifiers: new Set(), key: null })}>
            解除
          </button>
        </div>
      ) : (
        <p className="vq-bp-hint">修飾キーを1つ以上選択し、キーを選択してください</p>
      )}
      {refusal && (
        <p className="vq-bp-error" role="alert">
          {refusal}
        </p>
      )}
    </div>
  );
}
