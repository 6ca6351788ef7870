import { useId, useState } from 'react';
import type { DoctorTemplateItem, DoctorTemplateSchema } from '../../../panels/template-schema';
import type { StructuredValue } from '../../service';
import './cards.css';

/** Item label → value (a list of texts for check boxes), in the order the values were first set. */
export type StructuredValues = Record<string, StructuredValue>;

export interface StructuredFindingsFormProps {
  schema: DoctorTemplateSchema;
  initialValues?: Readonly<Record<string, unknown>>;
  initialFreeText?: string;
  confirmed: boolean;
  /** `submitStructuredFindings` */
  onSubmit?: (values: StructuredValues, freeText: string) => void;
  /** Every change while not confirmed (the editor keeps the values as they are typed). */
  onChange?: (values: StructuredValues, freeText: string) => void;
}

const isFilled = (v: unknown): boolean =>
  Array.isArray(v) ? v.length > 0 : v !== undefined && v !== null && v !== '';

const EXCLUSIVE_MARKERS = ['未選択', '未記入'];

/**
 * Ticking or unticking one option of a check-box item. A first option meaning "nothing
 * entered" excludes the others, and any other option excludes it.
 */
export function toggleOption(options: readonly string[], current: readonly string[], option: string, checked: boolean): string[] {
  if (!checked) return current.filter((o) => o !== option);
  const first = options[0];
  const exclusive = first !== undefined && EXCLUSIVE_MARKERS.some((m) => first.includes(m));
  if (exclusive && option === first) return [first];
  const kept = exclusive ? current.filter((o) => o !== first) : [...current];
  return kept.includes(option) ? kept : [...kept, option];
}

function initialValuesOf(values: Readonly<Record<string, unknown>> | undefined): StructuredValues {
  const out: StructuredValues = {};
  for (const [k, v] of Object.entries(values ?? {})) {
    if (typeof v === 'string' || typeof v === 'number') out[k] = v;
    else if (Array.isArray(v)) out[k] = v.filter((x): x is string => typeof x === 'string');
  }
  return out;
}

const TEXT_TYPES = ['text_input', 'text'];
const AREA_TYPES = ['text_area', 'textarea'];
const NUMBER_TYPES = ['number_input', 'number'];
const SELECT_TYPES = ['selectbox', 'select'];
const MULTI_TYPES = ['multiselect', 'multi_select', 'checkbox'];

/** A stored number as it is; anything else as its number, with zero and not-a-number empty. */
function numberShown(value: unknown): string | number {
  if (typeof value === 'number') return value;
  if (value === undefined || value === null || value === '') return '';
  const n = Number(value);
  return Number.isNaN(n) || n === 0 ? '' : n;
}

export interface StructuredFieldProps {
  item: DoctorTemplateItem;
  value: unknown;
  onChange: (value: StructuredValue) => void;
  /** Keeps the radio groups of two forms on one page apart. */
  name: string;
}

export function StructuredField({ item, value, onChange, name }: StructuredFieldProps) {
  const options = Array.isArray(item.options) ? item.options : [];
  const type = item.type;
  if (TEXT_TYPES.includes(type)) {
    return (
      <input
        type="text"
        className="vq-input"
        aria-label={item.label}
        value={typeof value === 'string' ? value : ''}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  if (AREA_TYPES.includes(type)) {
    return (
      <textarea
        rows={3}
        className="vq-input"
        aria-label={item.label}
        value={typeof value === 'string' ? value : ''}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  if (NUMBER_TYPES.includes(type)) {
    return (
      <input
        type="number"
        className="vq-input"
        aria-label={item.label}
        value={numberShown(value)}
        onChange={(e) => onChange(e.target.value === '' ? '' : Number(e.target.value))}
      />
    );
  }
  if (SELECT_TYPES.includes(type)) {
    return (
      <select className="vq-select" aria-label={item.label} value={typeof value === 'string' ? value : ''} onChange={(e) => onChange(e.target.value)}>
        <option value="">選択してください</option>
        {options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }
  if (type === 'radio') {
    return (
      <div role="radiogroup" aria-label={item.label} className="vq-options">
        {options.map((o) => (
          <label key={o} className="vq-option">
            <input type="radio" name={name} value={o} checked={value === o} onChange={() => onChange(o)} />
            {o}
          </label>
        ))}
      </div>
    );
  }
  if (MULTI_TYPES.includes(type)) {
    const current = Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : [];
    return (
      <div role="group" aria-label={item.label} className="vq-options">
        {options.map((o) => (
          <label key={o} className="vq-option">
            <input
              type="checkbox"
              checked={current.includes(o)}
              onChange={(e) => onChange(toggleOption(options, current, o, e.target.checked))}
            />
            {o}
          </label>
        ))}
      </div>
    );
  }
  return <div className="vq-red">未対応のフィールドタイプ: {type}</div>;
}

const valueText = (v: StructuredValue) => (Array.isArray(v) ? v.join(', ') : String(v));

export function StructuredFindingsForm({ schema, initialValues, initialFreeText, confirmed, onSubmit, onChange }: StructuredFindingsFormProps) {
  const [values, setValues] = useState<StructuredValues>(() => initialValuesOf(initialValues));
  const [freeText, setFreeText] = useState(initialFreeText ?? '');
  const formId = useId();
  const sections = Array.isArray(schema?.sections) ? schema.sections : [];

  const update = (nextValues: StructuredValues, nextFree: string) => {
    setValues(nextValues);
    setFreeText(nextFree);
    if (!confirmed) onChange?.(nextValues, nextFree);
  };

  if (confirmed) {
    const filled = Object.entries(values).filter(([, v]) => isFilled(v));
    return (
      <div className="vq-card vq-structured vq-structured--done">
        <div className="vq-card__title">構造化入力（確定済み）</div>
        <div className="vq-structured__summary">
          {filled.map(([k, v]) => `${k}: ${valueText(v)}`).join('\n')}
          {freeText ? `\n\n自由入力:\n${freeText}` : ''}
        </div>
      </div>
    );
  }

  const canSubmit = Object.values(values).some(isFilled) || freeText.trim() !== '';
  return (
    <div className="vq-card vq-structured">
      <div className="vq-card__title">{schema?.template_name || '構造化入力フォーム'}</div>
      {sections.map((section, si) => (
        <fieldset key={si} className="vq-structured__section">
          <legend>{section.title}</legend>
          {(Array.isArray(section.items) ? section.items : []).map((item, ii) => (
            <div key={`${si}-${ii}`} className="vq-structured__item">
              <div className="vq-field__label">{item.label}</div>
              <StructuredField
                item={item}
                name={`${formId}-${si}-${ii}`}
                value={values[item.label]}
                onChange={(v) => update({ ...values, [item.label]: v }, freeText)}
              />
            </div>
          ))}
        </fieldset>
      ))}
      <div className="vq-structured__free">
        <div className="vq-field__label">自由入力</div>
        <textarea
          rows={4}
          className="vq-input"
          aria-label="自由入力"
          placeholder="追加の所見やコメントを自由入力..."
          value={freeText}
          onChange={(e) => update(values, e.target.value)}
        />
      </div>
      <button type="button" className="vq-button vq-button--primary vq-button--wide" disabled={!canSubmit} onClick={() => onSubmit?.(values, freeText)}>
        🚀 レポートを生成
      </button>
    </div>
  );
}
