// One item of a section: its row (badge, label, moves, removal) and, expanded, its fields.
import { memo, useState, type DragEvent, type KeyboardEvent } from 'react';
import {
  ITEM_TYPES,
  isChoiceType,
  isNumberType,
  itemKind,
  itemTypeBadge,
  withBound,
  withOption,
  type DoctorTemplateItem,
} from '../template-schema';
import { ChevronDownIcon, isRealEnter } from '../../platform';
import { ITEM_INDEX_TYPE, SECTION_SRC_TYPE, carries, droppedIndex, startDrag } from './drag-data';
import { changeItemType, moveEntry, removeOptionAt, setOptionAt, withCondition } from './template-edits';
import { useGrowingRows } from './use-progressive';

export interface ItemEditorProps {
  item: DoctorTemplateItem;
  index: number;
  count: number;
  sectionIndex: number;
  /** Every item's label in template order (this item's own is not offered to its condition). */
  labels: readonly string[];
  onChange: (index: number, item: DoctorTemplateItem) => void;
  onMove: (from: number, to: number) => void;
  onRemove: (index: number) => void;
}

const boundText = (v: number | undefined) => (v === undefined ? '' : String(v));

// Drawn again only when its own props change: a big template has thousands of items.
export const ItemEditor = memo(function ItemEditor({ item, index, count, sectionIndex, labels, onChange: changeAt, onMove, onRemove: removeAt }: ItemEditorProps) {
  const onChange = (next: DoctorTemplateItem) => changeAt(index, next);
  const onRemove = () => removeAt(index);
  const [expanded, setExpanded] = useState(false);
  const [newOption, setNewOption] = useState('');
  const [dragOver, setDragOver] = useState(false);
  const kind = itemKind(item.type);
  const options = item.options ?? [];
  const shownOptions = useGrowingRows(options.length, expanded && isChoiceType(item.type));
  const label = item.label || '(ラベル未設定)';

  const addOption = () => {
    if (newOption.trim() === '') return;
    onChange({ ...item, options: withOption(item.options, newOption) });
    setNewOption('');
  };
  const onOptionKey = (e: KeyboardEvent<HTMLInputElement>) => {
    // An input method's Enter confirms its text; it does not add the option.
    if (!isRealEnter(e)) return;
    e.preventDefault();
    addOption();
  };

  const rowDrop = (e: DragEvent) => {
    e.preventDefault();
    // A drop on an item row is the row's alone, whatever it carries.
    e.stopPropagation();
    setDragOver(false);
    const from = droppedIndex(e, ITEM_INDEX_TYPE);
    const src = droppedIndex(e, SECTION_SRC_TYPE);
    if (from === null || src !== sectionIndex || from === index) return;
    onMove(from, index);
  };
  const rowDragOver = (e: DragEvent) => {
    if (!carries(e, ITEM_INDEX_TYPE)) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = 'move';
    setDragOver(true);
  };

  const stop = (action: () => void) => (e: { stopPropagation: () => void }) => {
    e.stopPropagation();
    action();
  };

  return (
    <div className="vq-te-item" data-testid="item-editor">
      <div
        className={`vq-te-item__row${dragOver ? ' vq-te-item__row--over' : ''}`}
        draggable
        data-testid="item-row"
        onClick={() => setExpanded((x) => !x)}
        onDragStart={(e) => {
          e.stopPropagation();
          startDrag(e, { [ITEM_INDEX_TYPE]: index, [SECTION_SRC_TYPE]: sectionIndex });
        }}
        onDragOver={rowDragOver}
        onDragLeave={() => setDragOver(false)}
        onDrop={rowDrop}
      >
        <span className="vq-te-handle" title="ドラッグで並び替え" aria-hidden="true">
          ⋮⋮
        </span>
        <span className={`vq-te-chevron${expanded ? ' vq-te-chevron--open' : ''}`} aria-hidden="true">
          <ChevronDownIcon />
        </span>
        <span className={`vq-te-badge vq-te-badge--${kind ?? 'other'}`}>{itemTypeBadge(item.type)}</span>
        <span className={`vq-te-item__label${item.label ? '' : ' vq-te-item__label--unset'}`}>{label}</span>
        {item.visible_if && <span className="vq-te-item__conditional">条件付き</span>}
        <span className="vq-te-item__buttons">
          {index > 0 && (
            <button type="button" className="vq-te-mini" aria-label="上へ移動" title="上へ移動" onClick={stop(() => onMove(index, index - 1))}>
              ▲
            </button>
          )}
          {index < count - 1 && (
            <button type="button" className="vq-te-mini" aria-label="下へ移動" title="下へ移動" onClick={stop(() => onMove(index, index + 1))}>
              ▼
            </button>
          )}
          <button type="button" className="vq-te-mini vq-te-mini--danger" aria-label="項目を削除" title="削除" onClick={stop(onRemove)}>
            ✕
          </button>
        </span>
      </div>
      {expanded && (
        <div className="vq-te-item__body">
          <label className="vq-te-field">
            <span className="vq-te-field__label">ラベル</span>
            <input className="vq-te-input" value={item.label} onChange={(e) => onChange({ ...item, label: e.target.value })} />
          </label>
          <label className="vq-te-field">
            <span className="vq-te-field__label">タイプ</span>
            <select className="vq-te-input" value={item.type} onChange={(e) => onChange(changeItemType(item, e.target.value))}>
              {ITEM_TYPES.map((t) => (
                <option key={t.canonical} value={t.canonical}>
                  {t.longLabel}
                </option>
              ))}
              {/* A type from a file that the editor does not offer stays shown as it is. */}
              {!ITEM_TYPES.some((t) => t.canonical === item.type) && <option value={item.type}>{item.type}</option>}
            </select>
          </label>
          {isChoiceType(item.type) && (
            <div className="vq-te-options" role="group" aria-label="選択肢">
              <div className="vq-te-field__label">{`選択肢 (${options.length})`}</div>
              {options.slice(0, shownOptions).map((option, i) => (
                <div key={i} className="vq-te-option">
                  <span className="vq-te-option__number">{i + 1}</span>
                  <input
                    className="vq-te-input"
                    aria-label={`選択肢${i + 1}`}
                    value={option}
                    onChange={(e) => onChange({ ...item, options: setOptionAt(options, i, e.target.value) })}
                  />
                  {i > 0 && (
                    <button type="button" className="vq-te-mini" aria-label={`選択肢${i + 1}を上へ`} onClick={() => onChange({ ...item, options: moveEntry(options, i, i - 1) })}>
                      ↑
                    </button>
                  )}
                  {i < options.length - 1 && (
                    <button type="button" className="vq-te-mini" aria-label={`選択肢${i + 1}を下へ`} onClick={() => onChange({ ...item, options: moveEntry(options, i, i + 1) })}>
                      ↓
                    </button>
                  )}
                  <button type="button" className="vq-te-mini vq-te-mini--danger" aria-label={`選択肢${i + 1}を削除`} onClick={() => onChange({ ...item, options: removeOptionAt(options, i) })}>
                    ✕
                  </button>
                </div>
              ))}
              <div className="vq-te-option">
                <input
                  className="vq-te-input"
                  placeholder="新しい選択肢..."
                  value={newOption}
                  onChange={(e) => setNewOption(e.target.value)}
                  onKeyDown={onOptionKey}
                />
                <button type="button" className="vq-te-mini" aria-label="選択肢を追加" disabled={newOption.trim() === ''} onClick={addOption}>
                  +
                </button>
              </div>
            </div>
          )}
          {isNumberType(item.type) && (
            <div className="vq-te-columns">
              <label className="vq-te-field">
                <span className="vq-te-field__label">最小値</span>
                <input className="vq-te-input" type="number" value={boundText(item.min)} onChange={(e) => onChange(withBound(item, 'min', e.target.value))} />
              </label>
              <label className="vq-te-field">
                <span className="vq-te-field__label">ステップ</span>
                <input className="vq-te-input" type="number" value={boundText(item.step)} onChange={(e) => onChange(withBound(item, 'step', e.target.value))} />
              </label>
            </div>
          )}
          <label className="vq-te-check">
            <input type="checkbox" checked={item.visible_if !== undefined} onChange={(e) => onChange(withCondition(item, e.target.checked))} />
            条件付き表示
          </label>
          {item.visible_if && (
            <div className="vq-te-condition">
              <select
                className="vq-te-input"
                aria-label="条件フィールド"
                value={item.visible_if.field}
                onChange={(e) => onChange({ ...item, visible_if: { ...item.visible_if!, field: e.target.value } })}
              >
                <option value="">— フィールド選択 —</option>
                {labels.filter((l) => l !== item.label).map((choice, i) => (
                  <option key={i} value={choice}>
                    {choice}
                  </option>
                ))}
              </select>
              <span>=</span>
              <input
                className="vq-te-input"
                aria-label="条件の値"
                placeholder="値"
                value={item.visible_if.equals}
                onChange={(e) => onChange({ ...item, visible_if: { ...item.visible_if!, equals: e.target.value } })}
              />
            </div>
          )}
        </div>
      )}
    </div>
  );
});
