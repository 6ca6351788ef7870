// The typeahead's state: at most one lookup waits on its timer; a lookup once sent runs to its
// end, and its answer opens or closes the list even when the text has changed since.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { isImeKey } from '../../../platform';
import { fetchTemplates, type BoilerplateTemplate } from '../../service';
import { MAX_SUGGESTIONS, TYPEAHEAD_DELAY_MS, triggerKeyword } from './typeahead';

export interface TypeaheadState {
  suggestions: BoilerplateTemplate[];
  highlighted: number;
  open: boolean;
}

const CLOSED: TypeaheadState = { suggestions: [], highlighted: 0, open: false };

export interface BoilerplateTypeahead extends TypeaheadState {
  /** Tests the new text (when the typeahead is enabled) and schedules the lookup. */
  textChanged: (text: string, enabled: boolean) => void;
  /** Turning it off closes and empties the list and drops a waiting lookup. */
  setEnabled: (enabled: boolean) => void;
  close: () => void;
  highlight: (index: number) => void;
  /**
   * The list's keys, before any other key rule: true when the key was the list's (its default
   * action is then suppressed). `take` receives the highlighted template.
   */
  handleKey: (e: KeyboardEvent, take: (template: BoilerplateTemplate) => void) => boolean;
}

export function useBoilerplateTypeahead(): BoilerplateTypeahead {
  const [state, setState] = useState<TypeaheadState>(CLOSED);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const enabled = useRef(false);
  const live = useRef(true);
  // Answers are numbered by their lookup: an earlier lookup that answers late does not
  // overwrite a later one's list.
  const sent = useRef(0);
  const shown = useRef(0);

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      cancel();
    };
  }, [cancel]);

  const close = useCallback(() => setState(CLOSED), []);

  const lookUp = useCallback(async (keyword: string) => {
    const id = ++sent.current;
    // A failed lookup answers an empty list, which closes the list like no match.
    const { value } = await fetchTemplates({ q: keyword });
    if (!live.current || !enabled.current || id < shown.current) return;
    shown.current = id;
    setState(value.length > 0 ? { suggestions: value.slice(0, MAX_SUGGESTIONS), highlighted: 0, open: true } : CLOSED);
  }, []);

  const textChanged = useCallback(
    (text: string, on: boolean) => {
      cancel();
      enabled.current = on;
      const keyword = on ? triggerKeyword(text) : null;
      if (keyword === null) {
        close();
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        void lookUp(keyword);
      }, TYPEAHEAD_DELAY_MS);
    },
    [cancel, close, lookUp],
  );

  const setEnabled = useCallback(
    (on: boolean) => {
      enabled.current = on;
      if (!on) {
        cancel();
        close();
      }
    },
    [cancel, close],
  );

  const highlight = useCallback((index: number) => setState((s) => ({ ...s, highlighted: index })), []);

  const handleKey = (e: KeyboardEvent, take: (template: BoilerplateTemplate) => void): boolean => {
    const { suggestions, highlighted, open } = state;
    const n = suggestions.length;
    // The input method's Enter confirms its conversion, not a suggestion.
    if (!open || n === 0 || isImeKey(e)) return false;
    switch (e.key) {
      case 'ArrowDown':
        highlight((highlighted + 1) % n);
        break;
      case 'ArrowUp':
        highlight((highlighted - 1 + n) % n);
        break;
      case 'Enter':
      case 'Tab':
        take(suggestions[Math.min(highlighted, n - 1)]!);
        break;
      case 'Escape':
        close();
        break;
      default:
        return false;
    }
    e.preventDefault();
    return true;
  };

  return { ...state, textChanged, setEnabled, close, highlight, handleKey };
}
