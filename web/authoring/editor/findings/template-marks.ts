// The template overlay's pieces: the findings text cut at each "??" still to be filled.
import { TEMPLATE_MARKER } from '../../service';

export interface TemplateSegment {
  text: string;
  /** A place still to be filled. */
  marked: boolean;
}

/**
 * Plain runs and marks, left to right, without overlap ("???" is one mark and a "?"), so the
 * marks agree with the remaining count. The pieces are rendered as text, never as markup.
 */
export function templateSegments(text: string): TemplateSegment[] {
  const segments: TemplateSegment[] = [];
  text.split(TEMPLATE_MARKER).forEach((run, i) => {
    if (i > 0) segments.push({ text: TEMPLATE_MARKER, marked: true });
    if (run !== '') segments.push({ text: run, marked: false });
  });
  return segments;
}
