// The panel's own calls: direct fetches to the settings' API base with the session's bearer
// token, with no time-out, retry or sign-out on 401 (the panel's session is the one it was
// handed and stays so).
import { isDoctorText, UNREACHABLE_MESSAGE, useAuthStore, useSettingsStore } from '../../platform';
import { readSseEvents } from '../../authoring/service';

const address = (path: string) => `${useSettingsStore.getState().settings.apiBaseUrl ?? ''}${path}`;
const bearer = (): Record<string, string> => ({ Authorization: `Bearer ${useAuthStore.getState().token ?? ''}` });

/**
 * A failed call as the doctor reads it: the service's status, or that it could not be reached.
 * The failure's own English text ("API error: 500 …", "Load failed: …") goes to the console.
 */
export function failureSentence(e: unknown): string {
  const text = e instanceof Error ? e.message : String(e);
  if (isDoctorText(text)) return text;
  console.error('[key-image] call failed:', text);
  const status = /^(?:API error|vision-models fetch failed): (\d{3})/.exec(text);
  return status ? `サービスがエラーを返しました (${status[1]})` : UNREACHABLE_MESSAGE;
}

export interface ImageMetaDetection {
  modality: string | null;
  body_part: string | null;
  confidence: number;
  reasoning: string;
  error?: string;
}

const imagesForm = (files: readonly File[]): FormData => {
  const form = new FormData();
  for (const f of files) form.append('images', f, f.name);
  return form;
};

/** Recognises modality and body region; an error status is an answer with `error`. */
export async function detectImageMeta(files: readonly File[], signal: AbortSignal): Promise<ImageMetaDetection> {
  const res = await fetch(address('/api/detect-image-meta'), { method: 'POST', headers: bearer(), body: imagesForm(files), signal });
  if (!res.ok) return { modality: null, body_part: null, confidence: 0, reasoning: '', error: `HTTP ${res.status}` };
  const a = (await res.json()) as Partial<ImageMetaDetection> | null;
  return {
    modality: typeof a?.modality === 'string' && a.modality ? a.modality : null,
    body_part: typeof a?.body_part === 'string' && a.body_part ? a.body_part : null,
    confidence: typeof a?.confidence === 'number' ? a.confidence : 0,
    reasoning: typeof a?.reasoning === 'string' ? a.reasoning : '',
    ...(typeof a?.error === 'string' && a.error ? { error: a.error } : {}),
  };
}

export interface VisionModel {
  provider: string;
  model: string;
  display_name: string;
  is_default: boolean;
}

export const modelKey = (m: { provider: string; model: string }) => `${m.provider}:${m.model}`;

export async function fetchVisionModels(): Promise<VisionModel[]> {
  const res = await fetch(address('/api/vision-models'), { headers: bearer() });
  if (!res.ok) throw new Error(`vision-models fetch failed: ${res.status}`);
  const list = (await res.json()) as unknown;
  if (!Array.isArray(list)) return [];
  // Entries without a provider or an id cannot be keyed or requested.
  return list.filter(
    (m): m is VisionModel => typeof m === 'object' && m !== null && typeof m.provider === 'string' && typeof m.model === 'string',
  );
}

export type FindingsEvent =
  | { event: 'chunk'; key: string; text: string }
  | { event: 'warning'; key: string; warnings: { text: string }[] }
  | { event: 'error'; key: string; error: string }
  | { event: 'metadata'; key: string; tokenCount: number | null; processingTimeMs: number | null }
  | { event: 'done'; key: string }
  | { event: 'all_done' };

/** A model's failure whose reason the service gave in English only. */
export const MODEL_FAILED = 'このモデルでは所見を生成できませんでした。';

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** One stream event as the panel applies it, or null for one to skip. */
export function readFindingsEvent(name: string, data: string): FindingsEvent | null {
  let d: Record<string, unknown>;
  try {
    const parsed = JSON.parse(data) as unknown;
    d = typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : {};
  } catch {
    return null;
  }
  if (name === 'all_done') return { event: 'all_done' };
  const key = `${String(d.provider)}:${String(d.model)}`;
  switch (name) {
    case 'chunk':
      return { event: 'chunk', key, text: typeof d.text === 'string' ? d.text : '' };
    case 'warning': {
      const list = Array.isArray(d.warnings) ? d.warnings : [];
      return {
        event: 'warning',
        key,
        warnings: list.map((w) => ({ text: String((w as { text?: unknown } | null)?.text ?? '') })),
      };
    }
    case 'error': {
      // The service's reason is shown when it was written for the doctor; its English ("quota
      // exceeded", "Unknown model: …") goes to the console behind a fixed sentence.
      const reason = typeof d.error === 'string' ? d.error : String(d.error ?? '');
      if (!isDoctorText(reason)) console.warn(`[key-image] ${key} failed:`, reason);
      return { event: 'error', key, error: isDoctorText(reason) ? reason : MODEL_FAILED };
    }
    case 'metadata':
      return { event: 'metadata', key, tokenCount: num(d.token_count), processingTimeMs: num(d.processing_time_ms) };
    case 'done':
      return { event: 'done', key };
    default:
      return null;
  }
}

/**
 * Sends the images, the context and the models and hands each stream event on as it comes;
 * fails with "API error: {status} {body}", "ストリーム取得失敗" or the network's own failure.
 */
export async function generateFindingsMulti(
  files: readonly File[],
  context: unknown,
  models: readonly { provider: string; model: string }[],
  onEvent: (e: FindingsEvent) => void,
  signal?: AbortSignal,
): Promise<void> {
  const form = imagesForm(files);
  form.append('context', JSON.stringify(context));
  form.append('models', JSON.stringify(models.map((m) => ({ provider: m.provider, model: m.model }))));
  const res = await fetch(address('/api/generate-findings-multi'), { method: 'POST', headers: bearer(), body: form, signal });
  if (!res.ok) {
    const body = await res.text().catch(() => '');
    throw new Error(`API error: ${res.status} ${body}`);
  }
  for await (const e of readSseEvents(res)) {
    const event = readFindingsEvent(e.event, e.data);
    if (event) onEvent(event);
  }
}
