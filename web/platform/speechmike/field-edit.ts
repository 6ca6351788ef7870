// The two text-editing actions of the SpeechMike, on whatever field has the focus. They go
// through the document's editing commands so the edit joins the field's undo history and its
// input events fire, as if typed.

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'tel', 'email', 'password']);

export type FieldEditAction = 'newline' | 'backspace';

/** Whether the edit was made. */
export function applyFieldEditAction(action: FieldEditAction | string): boolean {
  const el = document.activeElement;
  const isArea = el instanceof HTMLTextAreaElement;
  const isLine = el instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(el.type);
  if (!isArea && !isLine) return false;
  const field = el as HTMLTextAreaElement | HTMLInputElement;
  if (field.disabled || field.readOnly) return false;
  field.focus();
  if (action === 'newline') {
    if (!isArea) return false;
    return document.execCommand('insertText', false, '\n');
  }
  return document.execCommand('delete', false);
}
