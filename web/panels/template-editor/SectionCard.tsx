// One section of the template: its header (title, count, moves, removal) and its items.
import { useState, type DragEvent } from 'react';
import { ITEM_TYPES, type DoctorTemplateSchema, type DoctorTemplateSection } from '../template-schema';
import { ChevronDownIcon } from '../../platform';
import { SECTION_INDEX_TYPE, carries, droppedIndex, startDrag } from './drag-data';
import { ItemEditor } from './ItemEditor';
import { addItem, conditionFieldChoices, moveItem, removeItem, updateItem } from './template-edits';

export interface SectionCardProps {
  template: DoctorTemplateSchema;
  section: DoctorTemplateSection;
  index: number;
  count: number;
  onChange: (section: DoctorTemplateSection) => void;
  onMove: (from: number, to: number) => void;
  onRemove: () => void;
}

export function SectionCard({ template, section, index, count, onChange, onMove, onRemove }: SectionCardProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [adding, setAdding] = useState(false);
  const [newType, setNewType] = useState('radio');
  const [dropTarget, setDropTarget] = useState(false);

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDropTarget(false);
    const from = droppedIndex(e, SECTION_INDEX_TYPE);
    if (from === null || from === index) return;
    onMove(from, index);
  };

  return (
    <section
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
          onChange={(e) => onChange({ ...section, title: e.target.value })}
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
        <button type="button" className="vq-te-mini vq-te-mini--danger" title="削除" aria-label="削除" onClick={onRemove}>
          ✕
        </button>
      </div>
      {!collapsed && (
        <div className="vq-te-section__body">
          {section.items.map((item, i) => (
            <ItemEditor
              key={i}
              item={item}
              index={i}
              count={section.items.length}
              sectionIndex={index}
              fieldChoices={conditionFieldChoices(template, item.label)}
              onChange={(next) => onChange(updateItem(section, i, next))}
              onMove={(from, to) => onChange(moveItem(section, from, to))}
              onRemove={() => onChange(removeItem(section, i))}
            />
          ))}
          {adding ? (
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
                  onChange(addItem(section, newType));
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
}
