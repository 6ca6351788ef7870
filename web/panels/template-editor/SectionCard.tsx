// One section of the template: its header (title, count, moves, removal) and its items.
import { memo, useCallback, useState, type DragEvent } from 'react';
import { ITEM_TYPES, type DoctorTemplateItem, type DoctorTemplateSection } from '../template-schema';
import { ChevronDownIcon } from '../../platform';
import { SECTION_INDEX_TYPE, carries, droppedIndex, startDrag } from './drag-data';
import { ItemEditor } from './ItemEditor';
import { addItem, moveItem, removeItem, updateItem } from './template-edits';
import { useNearView } from './use-progressive';

export interface SectionCardProps {
  /** Every item's label in template order: what a condition may name. */
  labels: readonly string[];
  section: DoctorTemplateSection;
  index: number;
  count: number;
  /** How many of its items are drawn so far (a big template is drawn part by part). */
  shownItems: number;
  /** Changes the section at `index` as it stands. */
  onChange: (index: number, change: (section: DoctorTemplateSection) => DoctorTemplateSection) => void;
  onMove: (from: number, to: number) => void;
  onRemove: (index: number) => void;
}

const NO_CHOICES: readonly string[] = [];
/** An item row's height, for the room a section far from view keeps for its items. */
const ITEM_ROW_PX = 36;

// Drawn again only when its own props change: an edit elsewhere leaves the other sections be.
export const SectionCard = memo(function SectionCard({ labels, section, index, count, shownItems, onChange, onMove, onRemove }: SectionCardProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [adding, setAdding] = useState(false);
  const [newType, setNewType] = useState('radio');
  const [dropTarget, setDropTarget] = useState(false);
  const [ref, near, height] = useNearView<HTMLElement>();

  const changeItem = useCallback(
    (i: number, item: DoctorTemplateItem) => onChange(index, (s) => updateItem(s, i, item)),
    [onChange, index],
  );
  const moveItemTo = useCallback((from: number, to: number) => onChange(index, (s) => moveItem(s, from, to)), [onChange, index]);
  const removeItemAt = useCallback((i: number) => onChange(index, (s) => removeItem(s, i)), [onChange, index]);
  const items = shownItems < section.items.length ? section.items.slice(0, shownItems) : section.items;

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDropTarget(false);
    const from = droppedIndex(e, SECTION_INDEX_TYPE);
    if (from === null || from === index) return;
    onMove(from, index);
  };

  return (
    <section
      ref={ref}
      style={!near && height !== undefined ? { minHeight: height } : undefined}
      className={`vq-te-card vq-te-section${dropTarget ? ' vq-te-section--target' : ''}`}
      aria-label={`セクション ${section.title}`}
      data-testid="section-card"
      draggable
      onDragStart={(e) => startDrag(e, { [SECTION_INDEX_TYPE]: index })}
      onDragOver={(e) => {
        if (!carries(e, SECTION_INDEX_TYPE)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
        setDropTarget(true);
      }}
      onDragLeave={() => setDropTarget(false)}
      onDrop={onDrop}
    >
      <div className="vq-te-section__head">
        <span className="vq-te-handle" title="ドラッグで並び替え" aria-hidden="true">
          ⋮⋮
        </span>
        <button
          type="button"
          className={`vq-te-mini vq-te-chevron${collapsed ? '' : ' vq-te-chevron--open'}`}
          aria-label={collapsed ? '展開' : '折りたたむ'}
          aria-expanded={!collapsed}
          onClick={() => setCollapsed((c) => !c)}
        >
          <ChevronDownIcon />
        </button>
        <input
          className="vq-te-input vq-te-section__title"
          aria-label="セクション名"
          placeholder="セクション名"
          value={section.title}
          onChange={(e) => {
            const title = e.target.value;
            onChange(index, (s) => ({ ...s, title }));
          }}
        />
        <span className="vq-te-section__count">{`${section.items.length}項目`}</span>
        {index > 0 && (
          <button type="button" className="vq-te-mini" title="上へ移動" aria-label="上へ移動" onClick={() => onMove(index, index - 1)}>
            ▲
          </button>
        )}
        {index < count - 1 && (
          <button type="button" className="vq-te-mini" title="下へ移動" aria-label="下へ移動" onClick={() => onMove(index, index + 1)}>
            ▼
          </button>
        )}
        <button type="button" className="vq-te-mini vq-te-mini--danger" title="削除" aria-label="削除" onClick={() => onRemove(index)}>
          ✕
        </button>
      </div>
      {!collapsed && !near && height === undefined && <div style={{ height: section.items.length * ITEM_ROW_PX }} aria-hidden="true" />}
      {!collapsed && near && (
        <div className="vq-te-section__body">
          {items.map((item, i) => (
            <ItemEditor
              key={i}
              item={item}
              index={i}
              count={section.items.length}
              sectionIndex={index}
              labels={item.visible_if ? labels : NO_CHOICES}
              onChange={changeItem}
              onMove={moveItemTo}
              onRemove={removeItemAt}
            />
          ))}
          {items.length < section.items.length ? null : adding ? (
            <div className="vq-te-add-item">
              <select className="vq-te-input" aria-label="項目のタイプ" value={newType} onChange={(e) => setNewType(e.target.value)}>
                {ITEM_TYPES.map((t) => (
                  <option key={t.canonical} value={t.canonical}>
                    {t.longLabel}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="vq-te-button vq-te-button--primary"
                onClick={() => {
                  onChange(index, (s) => addItem(s, newType));
                  setAdding(false);
                }}
              >
                追加
              </button>
              <button type="button" className="vq-te-button" onClick={() => setAdding(false)}>
                キャンセル
              </button>
            </div>
          ) : (
            <button type="button" className="vq-te-button vq-te-button--dashed" onClick={() => setAdding(true)}>
              + 項目を追加
            </button>
          )}
        </div>
      )}
    </section>
  );
});
