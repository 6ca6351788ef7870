// The template as the form a doctor would fill: working fields, conditions and number bounds.
import { memo, useCallback, useMemo, useState } from 'react';
import {
  conditionHolds,
  itemKind,
  labelledItems,
  type DoctorTemplateItem,
  type DoctorTemplateSchema,
  type DoctorTemplateSection,
  type TemplateAnswers,
} from '../template-schema';
import { numberAnswer, toggleMultiselect, withAnswer } from './preview-rules';
import { itemsWithin, unitsOf, useNearView, useProgressiveUnits } from './use-progressive';

type Answer = TemplateAnswers[string];

interface FieldProps {
  item: DoctorTemplateItem;
  /** The item's answer, none before the first. */
  answer: Answer | undefined;
  onAnswer: (label: string, answer: Answer) => void;
}

// Drawn again only when its item or its answer changes: a big template has thousands of fields.
const PreviewField = memo(function PreviewField({ item, answer, onAnswer }: FieldProps) {
  const options = item.options ?? [];
  const textValue = typeof answer === 'string' ? answer : '';
  switch (itemKind(item.type)) {
    case 'text':
      return (
        <input className="vq-te-input" aria-label={item.label} value={textValue} onChange={(e) => onAnswer(item.label, e.target.value)} />
      );
    case 'textarea':
      return (
        <textarea
          className="vq-te-input"
          aria-label={item.label}
          rows={2}
          value={textValue}
          onChange={(e) => onAnswer(item.label, e.target.value)}
        />
      );
    case 'number':
      return (
        <input
          className="vq-te-input"
          type="number"
          aria-label={item.label}
          min={item.min}
          step={item.step}
          value={typeof answer === 'number' ? answer : ''}
          onChange={(e) => onAnswer(item.label, numberAnswer(e.target.value))}
        />
      );
    case 'radio':
      return (
        <div className="vq-te-choices" role="radiogroup" aria-label={item.label}>
          {options.map((option, i) => (
            <label key={i} className="vq-te-choice">
              <input
                type="radio"
                name={`preview:${item.label}`}
                checked={answer === option}
                onChange={() => onAnswer(item.label, option)}
              />
              {option}
            </label>
          ))}
        </div>
      );
    case 'select':
      return (
        <select className="vq-te-input" aria-label={item.label} value={textValue} onChange={(e) => onAnswer(item.label, e.target.value)}>
          <option value="">選択してください</option>
          {options.map((option, i) => (
            <option key={i} value={option}>
              {option}
            </option>
          ))}
        </select>
      );
    case 'multiselect':
      return (
        <div className="vq-te-choices" role="group" aria-label={item.label}>
          {options.map((option, i) => (
            <label key={i} className="vq-te-choice">
              <input
                type="checkbox"
                checked={Array.isArray(answer) && answer.includes(option)}
                onChange={(e) => onAnswer(item.label, toggleMultiselect(answer, option, e.target.checked))}
              />
              {option}
            </label>
          ))}
        </div>
      );
    default:
      return <p className="vq-te-unsupported">{`未対応: ${item.type}`}</p>;
  }
});

const answerOf = (answers: TemplateAnswers, label: string): Answer | undefined =>
  Object.hasOwn(answers, label) ? answers[label] : undefined;

interface SectionProps {
  template: DoctorTemplateSchema;
  labelled: ReadonlyMap<string, DoctorTemplateItem>;
  section: DoctorTemplateSection;
  /** How many of its items are drawn so far. */
  shownItems: number;
  answers: TemplateAnswers;
  onAnswer: (label: string, answer: Answer) => void;
}

/** A preview field's height with its label, for the room a section far from view keeps. */
const PREVIEW_ITEM_PX = 56;

const PreviewSection = memo(function PreviewSection({ template, labelled, section, shownItems, answers, onAnswer }: SectionProps) {
  const items = shownItems < section.items.length ? section.items.slice(0, shownItems) : section.items;
  const [ref, near, height] = useNearView<HTMLElement>();
  // Far from view: its room kept (as last drawn, else guessed), its fields not drawn.
  const room = height ?? section.items.length * PREVIEW_ITEM_PX;
  return (
    <section ref={ref} className="vq-te-card" aria-label={section.title} style={near ? undefined : { minHeight: room }}>
      <h3 className="vq-te-card__title">{section.title}</h3>
      {near && items.map((item, ii) =>
        conditionHolds(template, item, answers, labelled) ? (
          <div key={ii} className="vq-te-preview__item">
            <div className="vq-te-preview__label">{item.label}</div>
            <PreviewField item={item} answer={answerOf(answers, item.label)} onAnswer={onAnswer} />
          </div>
        ) : null,
      )}
    </section>
  );
});

export function TemplatePreview({ template, generation = 0 }: { template: DoctorTemplateSchema; generation?: number }) {
  // Kept across edits of the template; the editor remounts the preview to start them afresh.
  const [answers, setAnswers] = useState<TemplateAnswers>({});
  const onAnswer = useCallback((label: string, answer: Answer) => setAnswers((a) => withAnswer(a, label, answer)), []);
  const shown = itemsWithin(template.sections, useProgressiveUnits(unitsOf(template.sections), generation));
  const labelled = useMemo(() => labelledItems(template), [template]);
  if (template.template_name === '' && template.sections.length === 0) {
    return <p className="vq-te-empty">左のパネルでテンプレートを編集するとここにプレビューが表示されます</p>;
  }
  const purpose = template.meta.primary_purpose;
  return (
    <div className="vq-te-preview" data-testid="template-preview">
      <div className="vq-te-preview__head">
        <h2 className="vq-te-preview__name">{template.template_name || 'テンプレートプレビュー'}</h2>
        {template.version !== '' && <span className="vq-te-preview__version">{template.version}</span>}
      </div>
      {typeof purpose === 'string' && purpose !== '' && <p className="vq-te-preview__purpose">{purpose}</p>}
      {template.sections.slice(0, shown.length).map((section, si) => (
        <PreviewSection
          key={si}
          template={template}
          labelled={labelled}
          section={section}
          shownItems={shown[si]!}
          answers={answers}
          onAnswer={onAnswer}
        />
      ))}
      {template.sections.length > 0 && (
        <section className="vq-te-card" aria-label="自由入力">
          <h3 className="vq-te-card__title">自由入力</h3>
          <textarea className="vq-te-input" rows={3} aria-label="自由入力" placeholder="追加の所見やコメントを自由入力..." />
        </section>
      )}
    </div>
  );
}
