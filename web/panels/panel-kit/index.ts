// What the small assistant panels share: their failure text and their look.
import { isDoctorText } from '../../platform';
import './panel-kit.css';

/**
 * The error's own message (the REST helpers' text), else the panel's fallback: also for the
 * script engine's English ("Unexpected token '<'"), which the doctor never reads.
 */
export const failureMessage = (e: unknown, fallback: string): string =>
  e instanceof Error && isDoctorText(e.message) ? e.message : fallback;

/** True when Enter only confirms an input-method conversion, so it must not act. */
export const isComposingEnter = (e: { key: string; nativeEvent: KeyboardEvent }): boolean =>
  e.nativeEvent.isComposing || e.nativeEvent.keyCode === 229;
