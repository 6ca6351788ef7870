// The left half: name and version, the meta fields, and the sections with their items.
import { useCallback, useMemo, useRef, useState } from 'react';
import { META_FIELDS, type DoctorTemplateSchema, type DoctorTemplateSection } from '../template-schema';
import { ChevronDownIcon, str } from '../../platform';
import { SectionCard } from './SectionCard';
import {
  addSection,
  moveSection,
  removeSection,
  setMetaField,
  setTemplateName,
  setTemplateVersion,
  updateSection,
} from './template-edits';
import { itemsWithin, unitsOf, useProgressiveUnits } from './use-progressive';

/** An edit: the new template made from the template as it stands. */
export type TemplateUpdate = (change: (template: DoctorTemplateSchema) => DoctorTemplateSchema) => void;

export interface FormEditorProps {
  template: DoctorTemplateSchema;
  /** Counts the templates loaded or imported: a new one is drawn afresh, part by part. */
  generation?: number;
  /** Every edit hands over how the template changes. */
  onEdit: TemplateUpdate;
}

const metaText = (t: DoctorTemplateSchema, key: string): string => str(t.meta[key]);

function MetaEditor({ template, onEdit }: FormEditorProps) {
  const [open, setOpen] = useState(false);
  const modality = metaText(template, 'modality');
  const field = (f: (typeof META_FIELDS)[number], wide: boolean) => (
    <label key={f.key} className={`vq-te-field${wide ? ' vq-te-field--wide' : ''}`}>
      <span className="vq-te-field__label">{f.label}</span>
      <input
        className="vq-te-input"
        placeholder={f.placeholder}
        value={metaText(template, f.key)}
        onChange={(e) => {
          const value = e.target.value;
          onEdit((t) => setMetaField(t, f.key, value));
        }}
      />
    </label>
  );
  return (
    <div className="vq-te-meta">
      <button type="button" className="vq-te-meta__toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className={`vq-te-chevron${open ? ' vq-te-chevron--open' : ''}`} aria-hidden="true">
          <ChevronDownIcon />
        </span>
        メタ情報
        {modality !== '' && <span className="vq-te-meta__modality">{`(${modality})`}</span>}
      </button>
      {open && (
        <div className="vq-te-meta__grid">
          {META_FIELDS.map((f, i) => field(f, i >= 2))}
        </div>
      )}
    </div>
  );
}

/**
 * Every item's label in template order, the same list while the labels stay the same: the items
 * that draw a condition's choices are drawn again only when a label changes.
 */
function useLabels(template: DoctorTemplateSchema): readonly string[] {
  const kept = useRef<readonly string[]>([]);
  return useMemo(() => {
    const labels = template.sections.flatMap((s) => s.items.map((i) => i.label));
    const same = labels.length === kept.current.length && labels.every((l, i) => l === kept.current[i]);
    if (!same) kept.current = labels;
    return kept.current;
  }, [template.sections]);
}

export function FormEditor({ template, generation = 0, onEdit }: FormEditorProps) {
  const count = template.sections.length;
  const labels = useLabels(template);
  const shown = itemsWithin(template.sections, useProgressiveUnits(unitsOf(template.sections), generation));
  const changeSection = useCallback(
    (index: number, change: (section: DoctorTemplateSection) => DoctorTemplateSection) =>
      onEdit((t) => (t.sections[index] ? updateSection(t, index, change(t.sections[index])) : t)),
    [onEdit],
  );
  const move = useCallback((from: number, to: number) => onEdit((t) => moveSection(t, from, to)), [onEdit]);
  const remove = useCallback((index: number) => onEdit((t) => removeSection(t, index)), [onEdit]);
  return (
    <div className="vq-te-form">
      <div className="vq-te-columns vq-te-columns--name">
        <label className="vq-te-field">
          <span className="vq-te-field__label">テンプレート名 *</span>
          <input
            className="vq-te-input"
            placeholder="例: 膀胱癌 CT（病期診断）"
            value={template.template_name}
            onChange={(e) => {
              const name = e.target.value;
              onEdit((t) => setTemplateName(t, name));
            }}
          />
        </label>
        <label className="vq-te-field vq-te-field--version">
          <span className="vq-te-field__label">バージョン</span>
          <input
            className="vq-te-input"
            placeholder="v1.0"
            value={template.version}
            onChange={(e) => {
              const version = e.target.value;
              onEdit((t) => setTemplateVersion(t, version));
            }}
          />
        </label>
      </div>
      <MetaEditor template={template} onEdit={onEdit} />
      <div className="vq-te-sections__head">
        <h2 className="vq-te-sections__title">{`セクション (${count})`}</h2>
        <button type="button" className="vq-te-button vq-te-button--primary" onClick={() => onEdit(addSection)}>
          + セクション追加
        </button>
      </div>
      {count === 0 ? (
        <p className="vq-te-empty">セクションを追加してテンプレートの作成を始めてください</p>
      ) : (
        template.sections.slice(0, shown.length).map((section, i) => (
          <SectionCard
            key={i}
            labels={labels}
            section={section}
            index={i}
            count={count}
            shownItems={shown[i]!}
            onChange={changeSection}
            onMove={move}
            onRemove={remove}
          />
        ))
      )}
    </div>
  );
}
