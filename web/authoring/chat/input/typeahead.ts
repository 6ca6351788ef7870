// The boilerplate typeahead's text rules: a line that ends in a trigger word looks up templates
// by the words in front of it, and taking one replaces the trigger with the template's body.

/**
 * The keyword runs from the earliest start within its line (the text's start, a line break or a
 * space) to the white space before the trigger word. The lead is captured so that taking a
 * suggestion can keep it.
 */
export const TRIGGER_PATTERN = /(^|\n| )(.+?)[\s\u3000]+(テンプ|テンプレート|tmp|tenpu)$/i;

export const TYPEAHEAD_DELAY_MS = 300;
export const MAX_SUGGESTIONS = 8;

/** The keyword to look up, or null when the text does not end in a trigger (or the keyword is blank). */
export function triggerKeyword(text: string): string | null {
  const m = TRIGGER_PATTERN.exec(text);
  const keyword = m?.[2]?.trim() ?? '';
  return keyword ? keyword : null;
}

/**
 * The text once `body` is taken: the trigger and its keyword give way to the body (after a line
 * break when something remains); a text that no longer ends in a trigger keeps all of itself.
 */
export function takeSuggestion(text: string, body: string): string {
  const m = TRIGGER_PATTERN.exec(text);
  if (!m) return `${text}\n${body}`;
  const kept = text.slice(0, m.index) + m[1];
  return `${kept}${kept.trim() ? '\n' : ''}${body}`;
}
