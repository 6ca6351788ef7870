import './panel-kit.css';

/** The panel's failure line (its text comes from the platform's `failureText`); nothing without one. */
export function PanelError({ text }: { text: string }) {
  return text ? (
    <p className="vq-sp-error" role="alert">
      {text}
    </p>
  ) : null;
}
