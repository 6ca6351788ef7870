// The agent's message markup. An agent message's content is a small fragment that the chat
// bubble renders with `br`, `div` and `span` and the `class` attribute only; every piece of text
// that comes from outside the workflow (typed text, patient fields, service answers, OCR text)
// goes through `escapeHtml` before it is put in, so it shows as text. The class names are the
// chat bubble's style hooks.
import { createMsgId, type ChatMessage } from '../../../platform';

const HTML_ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text: string | null | undefined): string {
  return String(text ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]!);
}

/** Escaped text whose own line breaks show as line breaks. */
export const textWithBreaks = (text: string | null | undefined): string => escapeHtml(text).replace(/\r?\n/g, BR);

export const BR = '<br>';

export type ModeTagKind = 'normal' | 'checkup' | 'emergency' | 'check' | 'consult';

export const MODE_TAGS: Record<ModeTagKind, { label: string; color: string }> = {
  normal: { label: 'ノーマルモード', color: 'blue' },
  checkup: { label: '健診モード', color: 'green' },
  emergency: { label: '夜間救急モード', color: 'amber' },
  check: { label: 'レポートチェックモード', color: 'red' },
  consult: { label: '診断相談モード', color: 'indigo' },
};

/** The flow's rounded label, for the first line of its opening messages (a break follows). */
export function modeTag(kind: ModeTagKind): string {
  const { label, color } = MODE_TAGS[kind];
  return `<span class="vq-msg-tag vq-msg-tag--${color}">${label}</span>`;
}

/** A hint in small grey type. */
export const note = (text: string): string => `<span class="vq-msg-note">${escapeHtml(text)}</span>`;

/** A small medium-weight line. */
export const caption = (text: string): string => `<div class="vq-msg-caption">${escapeHtml(text)}</div>`;

/** A bordered box that keeps the text's own line breaks. */
export const framedBlock = (text: string): string => `<div class="vq-msg-block">${textWithBreaks(text)}</div>`;

/** A box with a left bar, the medical icon and small text. */
export const disclaimerBox = (text: string): string =>
  `<div class="vq-msg-disclaimer"><span class="vq-msg-disclaimer__icon">⚕️</span><span class="vq-msg-disclaimer__text">${escapeHtml(text)}</span></div>`;

/** Bold text. */
export const strong = (text: string): string => `<span class="vq-msg-strong">${escapeHtml(text)}</span>`;

export interface SummaryTable {
  title: string;
  /** Label and value rows of the box. */
  rows: ReadonlyArray<readonly [string, string]>;
  /** The line above the list. */
  listTitle: string;
  list: ReadonlyArray<string | SummaryListRow>;
}

/** A list row with a small tag between its lead and its trail. */
export interface SummaryListRow {
  lead: string;
  tag: string;
  trail: string;
}

function summaryListRow(row: string | SummaryListRow): string {
  if (typeof row === 'string') return escapeHtml(row);
  return (
    `${escapeHtml(row.lead)} <span class="vq-msg-summary__tag">${escapeHtml(row.tag)}</span> ${escapeHtml(row.trail)}`
  );
}

/** A title, a box of label and value rows, and a list of rows. */
export function summaryTable(t: SummaryTable): string {
  const rows = t.rows
    .map(
      ([label, value]) =>
        `<div class="vq-msg-summary__row"><span class="vq-msg-summary__label">${escapeHtml(label)}</span><span class="vq-msg-summary__value">${escapeHtml(value)}</span></div>`,
    )
    .join('');
  const list = t.list.map((row) => `<div class="vq-msg-summary__item">${summaryListRow(row)}</div>`).join('');
  return (
    `<div class="vq-msg-summary">` +
    `<div class="vq-msg-summary__title">${escapeHtml(t.title)}</div>` +
    `<div class="vq-msg-summary__box">${rows}</div>` +
    `<div class="vq-msg-summary__list-title">${escapeHtml(t.listTitle)}</div>` +
    `<div class="vq-msg-summary__list">${list}</div>` +
    `</div>`
  );
}

type Extra = Partial<Omit<ChatMessage, 'role' | 'content' | 'timestamp'>>;

/** An agent message: `content` is markup built from the pieces above. */
export function agentMessage(content: string, extra: Extra = {}): ChatMessage {
  return { id: createMsgId(), ...extra, role: 'agent', content, timestamp: Date.now() };
}

/** A doctor message: `content` is plain text and is shown as text. */
export function doctorMessage(content: string, extra: Extra = {}): ChatMessage {
  return { id: createMsgId(), ...extra, role: 'doctor', content, timestamp: Date.now() };
}
