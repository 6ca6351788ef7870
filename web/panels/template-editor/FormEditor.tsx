// The left half: name and version, the meta fields, and the sections with their items.
import { useState } from 'react';
import { META_FIELDS, type DoctorTemplateSchema } from '../template-schema';
import { ChevronDownIcon } from '../../platform';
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

export interface FormEditorProps {
  template: DoctorTemplateSchema;
  /** Every edit hands over the new template. */
  onEdit: (template: DoctorTemplateSchema) => void;
}

const metaText = (t: DoctorTemplateSchema, key: string): string => {
  const v = t.meta[key];
  return typeof v === 'string' ? v : '';
};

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
        onChange={(e) => onEdit(setMetaField(template, f.key, e.target.value))}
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

export function FormEditor({ template, onEdit }: FormEditorProps) {
  const count = template.sections.length;
  return (
    <div className="vq-te-form">
      <div className="vq-te-columns vq-te-columns--name">
        <label className="vq-te-field">
          <span className="vq-te-field__label">テンプレート名 *</span>
          <input
            className="vq-te-input"
            placeholder="例: 膀胱癌 CT（病期診断）"
            value={template.template_name}
            onChange={(e) => onEdit(setTemplateName(template, e.target.value))}
          />
        </label>
        <label className="vq-te-field vq-te-field--version">
          <span className="vq-te-field__label">バージョン</span>
          <input
            className="vq-te-input"
            placeholder="v1.0"
            value={template.version}
            onChange={(e) => onEdit(setTemplateVersion(template, e.target.value))}
          />
        </label>
      </div>
      <MetaEditor template={template} onEdit={onEdit} />
      <div className="vq-te-sections__head">
        <h2 className="vq-te-sections__title">{`セクション (${count})`}</h2>
        <button type="button" className="vq-te-button vq-te-button--primary" onClick={() => onEdit(addSection(template))}>
          + セクション追加
        </button>
      </div>
      {count === 0 ? (
        <p className="vq-te-empty">セクションを追加してテンプレートの作成を始めてください</p>
      ) : (
        template.sections.map((section, i) => (
          <SectionCard
            key={i}
            template={template}
            section={section}
            index={i}
            count={count}
            onChange={(next) => onEdit(updateSection(template, i, next))}
            onMove={(from, to) => onEdit(moveSection(template, from, to))}
            onRemove={() => onEdit(removeSection(template, i))}
          />
        ))
      )}
    </div>
  );
}
