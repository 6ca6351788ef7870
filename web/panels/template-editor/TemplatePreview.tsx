// The template as the form a doctor would fill: working fields, conditions and number bounds.
import { useState } from 'react';
import {
  conditionHolds,
  itemKind,
  type DoctorTemplateItem,
  type DoctorTemplateSchema,
  type TemplateAnswers,
} from '../template-schema';
import { numberAnswer, toggleMultiselect, withAnswer } from './preview-rules';

interface FieldProps {
  item: DoctorTemplateItem;
  answers: TemplateAnswers;
  onAnswer: (label: string, answer: TemplateAnswers[string]) => void;
}

function PreviewField({ item, answers, onAnswer }: FieldProps) {
  const answer = Object.hasOwn(answers, item.label) ? answers[item.label] : undefined;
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
}

export function TemplatePreview({ template }: { template: DoctorTemplateSchema }) {
  // Kept across edits of the template; the editor remounts the preview to start them afresh.
  const [answers, setAnswers] = useState<TemplateAnswers>({});
  if (template.template_name === '' && template.sections.length === 0) {
    return <p className="vq-te-empty">左のパネルでテンプレートを編集するとここにプレビューが表示されます</p>;
  }
  const onAnswer = (label: string, answer: TemplateAnswers[string]) => setAnswers((a) => withAnswer(a, label, answer));
  const purpose = template.meta.primary_purpose;
  return (
    <div className="vq-te-preview" data-testid="template-preview">
      <div className="vq-te-preview__head">
        <h2 className="vq-te-preview__name">{template.template_name || 'テンプレートプレビュー'}</h2>
        {template.version !== '' && <span className="vq-te-preview__version">{template.version}</span>}
      </div>
      {typeof purpose === 'string' && purpose !== '' && <p className="vq-te-preview__purpose">{purpose}</p>}
      {template.sections.map((section, si) => (
        <section key={si} className="vq-te-card" aria-label={section.title}>
          <h3 className="vq-te-card__title">{section.title}</h3>
          {section.items.map((item, ii) =>
            conditionHolds(template, item, answers) ? (
              <div key={ii} className="vq-te-preview__item">
                <div className="vq-te-preview__label">{item.label}</div>
                <PreviewField item={item} answers={answers} onAnswer={onAnswer} />
              </div>
            ) : null,
          )}
        </section>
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
