// What the small assistant panels share: their failure text and their look.
import { isDoctorText } from '../../platform';
import './panel-kit.css';

/**
 * The error's own message (the REST helpers' text), else the panel's fallback: also for the
 * script engine's English ("Unexpected token '<'"), which the doctor never reads.
 */
export const failureMessage = (e: unknown, fallback: string): string =>
  e instanceof Error && isDoctorText(e.message) ? e.message : fallback;

