// The panel's side of the templates' global shortcuts: after a save or a deletion the shell's
// registrations follow the template. The chat screen registers the stored ones when it is shown.
import { useEffect, useState } from 'react';
import { errorText, isDoctorText, sameTemplateShortcut, shell, templateShortcutRefusal, useSettingsStore } from '../../platform';
import { fetchTemplatesWithShortcuts, type BoilerplateTemplate } from '../../authoring/service';

const keyOf = (text: string | null | undefined): string | null => text?.trim() || null;

/**
 * Why the template `templateId` may not take the key `after` (its key until now `before`): another
 * template holds it on the service, and the shell would refuse it at the first registration
 * while the service kept it. A key the template already had is its own to keep.
 */
export function heldShortcutRefusal(
  holders: readonly Pick<BoilerplateTemplate, 'id' | 'title' | 'shortcut'>[],
  before: string | null | undefined,
  after: string | null | undefined,
  templateId: string,
): string | null {
  const key = keyOf(after);
  if (!key || key === keyOf(before)) return null;
  const holder = holders.find((t) => t.id !== templateId && sameTemplateShortcut(t.shortcut, key));
  return holder ? `${key}は定型文「${holder.title}」のショートカットに使われているため、ショートカットにできません` : null;
}

/**
 * The templates holding a key, read when the edit view opens: the recorder tells a key that is
 * taken before the doctor saves it. Empty until they are read, and when they cannot be (the save
 * asks again).
 */
export function useShortcutHolders(): readonly BoilerplateTemplate[] {
  const [holders, setHolders] = useState<readonly BoilerplateTemplate[]>([]);
  useEffect(() => {
    let live = true;
    void fetchTemplatesWithShortcuts().then((list) => {
      if (live && !list.failed) setHolders(list.value);
    });
    return () => {
      live = false;
    };
  }, []);
  return holders;
}

/** The refusal of a changed key that another template holds now, read from the service at the save; null when it is free or cannot be told. */
export async function takenShortcutAtSave(before: string | null | undefined, after: string | null | undefined, templateId: string): Promise<string | null> {
  if (!keyOf(after) || keyOf(after) === keyOf(before)) return null;
  const list = await fetchTemplatesWithShortcuts();
  return list.failed ? null : heldShortcutRefusal(list.value, before, after, templateId);
}

/**
 * Releases the old key when it changed and registers the new one; an unchanged key makes no
 * call. Answers why the new key could not be registered, or null. A failed release is not
 * told. An old key that another template holds (this one was refused it) stays that template's.
 */
export async function syncTemplateShortcut(
  before: string | null | undefined,
  after: string | null | undefined,
  templateId: string,
): Promise<string | null> {
  const oldKey = keyOf(before);
  const newKey = keyOf(after);
  if (oldKey === newKey) return null;
  if (oldKey) await releaseTemplateShortcuts([oldKey], [templateId]);
  if (!newKey) return null;
  // The edit view saves no refused key; a key stored by someone else is still not taken.
  const refusal = templateShortcutRefusal(newKey, useSettingsStore.getState().settings);
  if (refusal) return refusal;
  try {
    await shell.invoke('register_template_shortcut', { shortcutKey: newKey, templateId });
    return null;
  } catch (e) {
    // The template keeps the key on the service; the doctor learns it does not work yet. The
    // shell's reasons are sentences for the doctor; anything else (the bridge's own) is not.
    const reason = errorText(e);
    if (!isDoctorText(reason)) console.error('[boilerplate] register_template_shortcut failed:', reason);
    return `ショートカット ${newKey} を登録できませんでした。${isDoctorText(reason) ? `${reason}。` : ''}`;
  }
}

/**
 * Frees the keys the templates `leaving` gave up (changed, or deleted with them): `keys[i]` is
 * the key `leaving[i]` had. The shell frees a key only for the template that holds it, so a key
 * the shell refused this template stays its holder's. A key that some other template holds on
 * the service (and was refused it) is given to that template once it is free.
 */
export async function releaseTemplateShortcuts(
  keys: readonly (string | null | undefined)[],
  leaving: readonly string[],
): Promise<void> {
  const released = new Set<string>();
  for (const [i, id] of leaving.entries()) {
    const key = keyOf(keys[i]);
    if (key === null) continue;
    released.add(key);
    try {
      await shell.invoke('unregister_template_shortcut', { shortcutKey: key, templateId: id });
    } catch {
      // Nothing to tell: the key then stays registered until the chat screen is shown again.
    }
  }
  if (released.size === 0) return;
  const list = await fetchTemplatesWithShortcuts();
  if (list.failed) return;
  for (const key of released) {
    const holder = list.value.find((t) => keyOf(t.shortcut) === key && !leaving.includes(t.id));
    if (!holder) continue;
    try {
      await shell.invoke('register_template_shortcut', { shortcutKey: key, templateId: holder.id });
    } catch {
      // Its holder is as before: the chat screen registers it again when it is shown.
    }
  }
}
