// What the small assistant panels share: their failure text and their look.
import './panel-kit.css';

/** The error's own message (the REST helpers' text), else the panel's fallback. */
export const failureMessage = (e: unknown, fallback: string): string =>
  e instanceof Error && e.message ? e.message : fallback;

/** True when Enter only confirms an input-method conversion, so it must not act. */
export const isComposingEnter = (e: { key: string; nativeEvent: KeyboardEvent }): boolean =>
  e.nativeEvent.isComposing || e.nativeEvent.keyCode === 229;
