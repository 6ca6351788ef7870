// The AI search's columns as plain data: one conversation per model, the events of its
// answer stream applied one at a time. No fetches and no drawing here.
import { isRecord, str } from '../../platform';

export interface SearchQaModel {
  provider: string;
  model: string;
  display_name: string;
  is_default: boolean;
}

export interface SearchCitation {
  url: string;
  title: string;
  snippet: string;
  position: number | null;
}

export interface SearchImage {
  url: string;
  thumbnail_url: string | null;
  source_url: string | null;
  alt: string | null;
}

export type AnswerStatus = 'generating' | 'success' | 'error';
export type ColumnStatus = 'idle' | AnswerStatus;

export interface SearchQaMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  citations: SearchCitation[];
  images: SearchImage[];
  status?: AnswerStatus;
}

export interface ColumnMetadata {
  tokenCount: number;
  processingTimeMs: number;
  citationCount: number;
  imageCount: number;
}

export interface SearchQaColumn {
  provider: string;
  model: string;
  displayName: string;
  messages: SearchQaMessage[];
  status: ColumnStatus;
  error: string | null;
  metadata?: ColumnMetadata;
}

export type SearchEvent =
  | { type: 'chunk'; text: string }
  | ({ type: 'citation' } & SearchCitation)
  | ({ type: 'image' } & SearchImage)
  | ({ type: 'metadata' } & ColumnMetadata)
  | { type: 'error'; error: string }
  | { type: 'done' };

/** 20 questions with their answers. */
export const HISTORY_LIMIT = 40;
export const STOPPED_MESSAGE = '中断されました';
/**
 * A stream that closes without `done` or `error` may have been cut short: the answer keeps its
 * text, but the column says so instead of passing it off as complete.
 */
export const UNFINISHED_MESSAGE = '回答が途中で終了しました';

export const modelKey = (m: { provider: string; model: string }) => `${m.provider}:${m.model}`;

export const newColumn = (m: SearchQaModel): SearchQaColumn => ({
  provider: m.provider,
  model: m.model,
  displayName: m.display_name,
  messages: [],
  status: 'idle',
  error: null,
});

/** The current time in ms, "_" and six random base-36 characters. */
export function messageId(): string {
  let tail = '';
  while (tail.length < 6) tail += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now()}_${tail}`;
}

export interface WireMessage {
  role: 'user' | 'assistant';
  content: string;
}

/** The conversation as the service reads it: every message with non-blank content, oldest first. */
export const conversationOf = (messages: SearchQaMessage[]): WireMessage[] =>
  messages.filter((m) => m.content.trim() !== '').map(({ role, content }) => ({ role, content }));

/**
 * The column with the question and an empty answer appended (cut to the last 40 messages), and
 * the request's messages: the conversation as it stood before, then the question.
 */
export function askQuestion(column: SearchQaColumn, question: string): { column: SearchQaColumn; messages: WireMessage[] } {
  const messages = [...conversationOf(column.messages), { role: 'user' as const, content: question }];
  const asked: SearchQaMessage[] = [
    ...column.messages,
    { id: messageId(), role: 'user', content: question, citations: [], images: [] },
    { id: messageId(), role: 'assistant', content: '', citations: [], images: [], status: 'generating' },
  ];
  return {
    column: { ...column, messages: asked.slice(-HISTORY_LIMIT), status: 'generating', error: null },
    messages,
  };
}

function withAnswer(column: SearchQaColumn, change: (answer: SearchQaMessage) => SearchQaMessage): SearchQaColumn {
  const last = column.messages[column.messages.length - 1];
  if (!last || last.role !== 'assistant') return column;
  return { ...column, messages: [...column.messages.slice(0, -1), change(last)] };
}

/** `done`, a failure or a stop: the column and an answer still generating end with `status`. */
export function finishColumn(column: SearchQaColumn, status: AnswerStatus, error?: string): SearchQaColumn {
  const final: AnswerStatus = status === 'success' && column.status === 'error' ? 'error' : status;
  const ended = withAnswer(column, (a) => (a.status === 'generating' ? { ...a, status: final } : a));
  return { ...ended, status: final, error: error !== undefined ? error : ended.error };
}

export function applySearchEvent(column: SearchQaColumn, event: SearchEvent): SearchQaColumn {
  switch (event.type) {
    case 'chunk':
      return event.text ? withAnswer(column, (a) => ({ ...a, content: a.content + event.text })) : column;
    case 'citation': {
      const { type: _t, ...citation } = event;
      if (!citation.url) return column;
      return withAnswer(column, (a) =>
        a.citations.some((c) => c.url === citation.url) ? a : { ...a, citations: [...a.citations, citation] },
      );
    }
    case 'image': {
      const { type: _t, ...image } = event;
      if (!image.url) return column;
      return withAnswer(column, (a) => (a.images.some((i) => i.url === image.url) ? a : { ...a, images: [...a.images, image] }));
    }
    case 'error': {
      const failed = withAnswer(column, (a) => ({ ...a, status: 'error' }));
      return { ...failed, status: 'error', error: event.error };
    }
    case 'metadata': {
      const { type: _t, ...metadata } = event;
      return { ...column, metadata };
    }
    case 'done':
      return finishColumn(column, 'success');
  }
}

type Obj = Record<string, unknown>;
const strOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** One event of the stream, or null for data that is not JSON or a name this panel does not know. */
export function toSearchEvent(name: string, data: string): SearchEvent | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  const d: Obj = isRecord(parsed) ? parsed : {};
  switch (name) {
    case 'chunk':
      return { type: 'chunk', text: str(d.text) };
    case 'citation':
      return {
        type: 'citation',
        url: str(d.url),
        title: str(d.title),
        snippet: str(d.snippet),
        position: typeof d.position === 'number' ? d.position : null,
      };
    case 'image':
      return {
        type: 'image',
        url: str(d.url),
        thumbnail_url: strOrNull(d.thumbnail_url),
        source_url: strOrNull(d.source_url),
        alt: strOrNull(d.alt),
      };
    case 'metadata':
      return {
        type: 'metadata',
        tokenCount: num(d.token_count),
        citationCount: num(d.citation_count),
        imageCount: num(d.image_count),
        processingTimeMs: num(d.processing_time_ms),
      };
    case 'error':
      return { type: 'error', error: str(d.error) };
    case 'done':
      return { type: 'done' };
    default:
      return null;
  }
}

/** The title, else the host name without a leading "www", else the whole address. */
export function citationLabel(c: { title: string; url: string }): string {
  if (c.title) return c.title;
  try {
    const host = new URL(c.url).hostname;
    if (!host) return c.url;
    const labels = host.split('.');
    return labels[0] === 'www' && labels.length > 1 ? labels.slice(1).join('.') : host;
  } catch {
    return c.url;
  }
}

/** The badge's text colour is the theme's (search-qa.css): the makers' own read under 4.5 : 1. */
export function providerBadge(provider: string): { label: string; background: string; color: string } {
  if (provider === 'openai') return { label: 'GPT', background: '#10a37f1a', color: 'var(--vq-search-badge-openai)' };
  if (provider === 'google') return { label: 'Gemini', background: '#4285f41a', color: 'var(--vq-search-badge-google)' };
  return { label: provider, background: '#9999991a', color: 'var(--vq-search-badge-other)' };
}

/** Only web addresses are opened or loaded; anything else the service names is left alone. */
export function webAddress(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:' ? address : null;
  } catch {
    return null;
  }
}
