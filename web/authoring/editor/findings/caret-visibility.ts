// Keeping the caret clear of the strip that covers the text area's lower edge. A text area tells
// no caret position, so an invisible copy of it (same width, font and wrapping) is laid out with
// the text before the caret, and a marker where the caret is tells its top.

/** The push-to-talk strip covers this much of the text area's bottom. */
export const STRIP_HEIGHT = 32;
/** The line height taken when the computed style gives none in pixels ("normal"). */
export const FALLBACK_LINE_HEIGHT = 22;

export interface CaretMetrics {
  /** The caret line's top, from the top of the content. */
  caretTop: number;
  lineHeight: number;
  scrollTop: number;
  clientHeight: number;
}

/** The scroll position that brings the caret line into the clear area, or null when it is there. */
export function caretScrollTop({ caretTop, lineHeight, scrollTop, clientHeight }: CaretMetrics): number | null {
  const clearBottom = scrollTop + clientHeight - STRIP_HEIGHT;
  if (caretTop + lineHeight > clearBottom) return caretTop + lineHeight - (clientHeight - STRIP_HEIGHT);
  if (caretTop < scrollTop) return Math.max(0, caretTop - lineHeight);
  return null;
}

const COPIED_STYLES = [
  'fontFamily',
  'fontSize',
  'fontWeight',
  'fontStyle',
  'letterSpacing',
  'lineHeight',
  'textTransform',
  'wordSpacing',
  'tabSize',
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
] as const;

/** The top of the caret line in `area`'s content, measured on an off-screen copy. */
export function measureCaretTop(area: HTMLTextAreaElement): number {
  const style = window.getComputedStyle(area);
  const mirror = document.createElement('div');
  Object.assign(mirror.style, {
    position: 'absolute',
    visibility: 'hidden',
    top: '0',
    left: '-9999px',
    boxSizing: 'border-box',
    border: '0',
    height: 'auto',
    width: `${area.clientWidth}px`,
    whiteSpace: 'pre-wrap',
    overflowWrap: 'break-word',
    wordBreak: 'break-word',
  });
  for (const key of COPIED_STYLES) mirror.style[key] = style[key];
  const caret = area.selectionStart ?? area.value.length;
  mirror.textContent = area.value.slice(0, caret);
  const marker = document.createElement('span');
  marker.textContent = area.value.slice(caret) || '.';
  mirror.appendChild(marker);
  document.body.appendChild(mirror);
  const top = marker.offsetTop;
  mirror.remove();
  return top;
}

export function lineHeightOf(area: HTMLTextAreaElement): number {
  const value = parseFloat(window.getComputedStyle(area).lineHeight);
  return Number.isFinite(value) ? value : FALLBACK_LINE_HEIGHT;
}

/** Scrolls `area` so the caret stays clear of the strip; `overlay` follows its scroll position. */
export function keepCaretVisible(area: HTMLTextAreaElement, overlay: HTMLElement | null): void {
  const next = caretScrollTop({
    caretTop: measureCaretTop(area),
    lineHeight: lineHeightOf(area),
    scrollTop: area.scrollTop,
    clientHeight: area.clientHeight,
  });
  if (next !== null) area.scrollTop = next;
  if (overlay) overlay.scrollTop = area.scrollTop;
}
