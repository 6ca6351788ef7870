// Pieces every view of the sign-in screen draws.
import type { KeyboardEvent } from 'react';
import { isImeKey } from '../keys/ime';

export const EMAIL_PLACEHOLDER = 'doctor@hospital.example';

// The Enter that confirms a Japanese conversion must not submit the form.
export function ignoreComposingEnter(e: KeyboardEvent<HTMLFormElement>) {
  if (e.key === 'Enter' && isImeKey(e)) e.preventDefault();
}

export function ErrorBox({ text }: { text: string }) {
  return text ? (
    <div className="vq-login__error" role="alert">
      {text}
    </div>
  ) : null;
}
