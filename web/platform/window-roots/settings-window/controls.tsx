// The building blocks every tab shares: sections of white cards holding rows, and the row controls.
import type { ReactNode } from 'react';

export function Section({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <section className="vq-settings-section">
      <div className="vq-settings-section__head">
        <h2 className="vq-settings-section__title">{title}</h2>
        {hint && <span className="vq-settings-section__hint">{hint}</span>}
      </div>
      {children}
    </section>
  );
}

export function Card({ children }: { children: ReactNode }) {
  return <div className="vq-settings-card">{children}</div>;
}

export interface RowProps {
  /** A line icon from `ui/icons`. */
  icon?: ReactNode;
  label: string;
  description?: string;
  /** Shown in red under the row. */
  error?: string;
  children?: ReactNode;
}

export function Row({ icon, label, description, error, children }: RowProps) {
  return (
    <div className="vq-settings-row">
      <div className="vq-settings-row__main">
        {icon && (
          <span className="vq-settings-row__icon" aria-hidden="true">
            {icon}
          </span>
        )}
        <div className="vq-settings-row__text">
          <span className="vq-settings-row__label">{label}</span>
          {description && <span className="vq-settings-row__desc">{description}</span>}
        </div>
        {children !== undefined && <div className="vq-settings-row__control">{children}</div>}
      </div>
      {error && (
        <p className="vq-settings-row__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (next: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={`vq-settings-switch${checked ? ' vq-settings-switch--on' : ''}`}
      onClick={() => onChange(!checked)}
    >
      <span className="vq-settings-switch__knob" />
    </button>
  );
}

export interface Choice {
  value: string;
  label: string;
}

/**
 * A drop-down of `choices`. A current value outside them (a hand-edited file) is listed first as
 * it is, so the list never pretends another value is in force.
 */
export function Select({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: string;
  choices: readonly Choice[];
  onChange: (value: string) => void;
}) {
  const listed = choices.some((c) => c.value === value) ? choices : [{ value, label: value }, ...choices];
  return (
    <select className="vq-settings-select" aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {listed.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}
