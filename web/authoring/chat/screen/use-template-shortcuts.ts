// The boilerplate templates' global shortcuts while the chat screen is shown: registered at
// mount, released at unmount, and a press inserts the template's body into the input.
import { useEffect, useRef } from 'react';
import { shell, useShellEvent } from '../../../platform';
import { fetchTemplatesWithShortcuts, type BoilerplateTemplate } from '../../service';

export const SHORTCUT_TRIGGERED_EVENT = 'boilerplate-shortcut-triggered';

export interface ShortcutEntry {
  body: string;
  shortcut: string;
}

function hold(keys: Map<string, Set<string>>, key: string, id: string): void {
  const ids = keys.get(key) ?? new Set<string>();
  ids.add(id);
  keys.set(key, ids);
}

const withShortcut = (list: readonly BoilerplateTemplate[]) =>
  list.filter((t) => typeof t.shortcut === 'string' && t.shortcut !== '' && typeof t.id === 'string');

/**
 * `insert` receives the body of the template whose shortcut was pressed.
 *
 * The boilerplate panel may set, change or move a shortcut, or edit a body, while this screen is
 * shown; it registers those shortcuts with the shell itself. So a press reads the templates
 * afresh and inserts the current body, and the registry follows what it read (so the release at
 * unmount covers shortcuts set meanwhile). When that read fails, the body known here is used.
 */
export function useTemplateShortcuts(insert: (body: string) => void): void {
  const registry = useRef(new Map<string, ShortcutEntry>());
  /**
   * Every shortcut this mount holds or took over, with the templates that may hold it; all are
   * released at unmount, each for its template (the shell frees a key only for its holder).
   */
  const held = useRef(new Map<string, Set<string>>());
  const mounted = useRef(false);
  const presses = useRef<Promise<void>>(Promise.resolve());
  const latestInsert = useRef(insert);
  useEffect(() => {
    latestInsert.current = insert;
  });

  useEffect(() => {
    // This mount's own flag: a list that arrives after its unmount registers nothing, also when
    // the screen has been mounted again meanwhile (the new mount registers its own list).
    let live = true;
    mounted.current = true;
    const reg = registry.current;
    const keys = held.current;
    void fetchTemplatesWithShortcuts().then(async ({ value }) => {
      for (const t of withShortcut(value)) {
        if (!live) return;
        reg.set(t.id, { body: t.body, shortcut: t.shortcut! });
        hold(keys, t.shortcut!, t.id);
        try {
          await shell.invoke('register_template_shortcut', { shortcutKey: t.shortcut!, templateId: t.id });
        } catch {
          // A refused key (invalid, or taken) leaves the template without a global shortcut.
        }
      }
    });
    return () => {
      live = false;
      mounted.current = false;
      for (const [shortcutKey, ids] of keys)
        for (const templateId of ids) void shell.invoke('unregister_template_shortcut', { shortcutKey, templateId }).catch(() => {});
      keys.clear();
      reg.clear();
    };
  }, []);

  useShellEvent<unknown>(SHORTCUT_TRIGGERED_EVENT, (payload) => {
    if (typeof payload !== 'string' || payload === '') return;
    const id = payload;
    // Presses are applied in the order they came, each after its own read.
    presses.current = presses.current.then(async () => {
      const fresh = await fetchTemplatesWithShortcuts();
      if (!mounted.current) return;
      let body: string | undefined;
      if (fresh.failed) {
        body = registry.current.get(id)?.body;
      } else {
        registry.current.clear();
        for (const t of withShortcut(fresh.value)) {
          registry.current.set(t.id, { body: t.body, shortcut: t.shortcut! });
          hold(held.current, t.shortcut!, t.id);
        }
        body = registry.current.get(id)?.body;
      }
      if (body !== undefined) latestInsert.current(body);
    });
  });
}
