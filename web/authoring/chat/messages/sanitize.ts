// Agent messages carry a small markup fragment that the chat workflow composes; restored drafts
// bring the same fragments back from the service. Only line breaks, divs and spans with style
// classes are drawn as markup: anything else loses its element (its text stays as text) or,
// for scripts, styles and embedded documents, disappears with its content.
import DOMPurify from 'dompurify';

const CONFIG = {
  ALLOWED_TAGS: ['br', 'div', 'span'],
  ALLOWED_ATTR: ['class'],
  // data-* and aria-* would otherwise pass beside the allow-list.
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  KEEP_CONTENT: true,
};

export function sanitizeAgentMarkup(markup: string): string {
  if (!markup) return '';
  return DOMPurify.sanitize(markup, CONFIG);
}
