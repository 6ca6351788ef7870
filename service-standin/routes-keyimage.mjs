// Key images: modality and body-region recognition, the vision-model list, and the multi-model
// findings stream. Answers are fixed functions of what was sent (file names, the context, the
// models), so tests can foresee every card's text.
import { requireUser } from './auth.mjs';
import { recordBody } from './bodies.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readMultipart } from './multipart.mjs';
import { startEventStream } from './sse.mjs';

export const MAX_KEY_IMAGES = 20;
export const MAX_KEY_IMAGE_BYTES = 10 * 1024 * 1024;
export const MAX_VISION_MODELS = 3;
const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/bmp'];

/** Two defaults, so a doctor without the model choice must get the first alone. */
export const VISION_MODELS = Object.freeze([
  Object.freeze({ provider: 'openai', model: 'gpt-4o', display_name: 'GPT-4o', is_default: true }),
  Object.freeze({ provider: 'google', model: 'gemini-2.0-flash', display_name: 'Gemini 2.0 Flash', is_default: true }),
  Object.freeze({ provider: 'anthropic', model: 'claude-vision', display_name: 'Claude Vision', is_default: false }),
]);

// Recognition by a hint in the first file's name; a name with "unknown" gives a low-confidence
// answer with no codes. Anything else is a chest CT.
const MODALITY_HINTS = [
  ['pet', 'PET-CT'],
  ['mri', 'MRI'],
  ['mr_', 'MRI'],
  ['xr', 'XR'],
  ['us_', 'US'],
  ['mg_', 'MG'],
  ['ct', 'CT'],
];
const BODY_HINTS = ['chest_abdomen', 'head', 'chest', 'abdomen', 'pelvis', 'breast', 'extremity', 'spine'];

/** @param {string[]} names */
export function detectMeta(names) {
  const name = (names[0] ?? '').toLowerCase();
  if (name.includes('unknown')) return { modality: null, body_part: null, confidence: 0.2, reasoning: '判定できる特徴がありません' };
  const modality = MODALITY_HINTS.find(([hint]) => name.includes(hint))?.[1] ?? 'CT';
  const body = BODY_HINTS.find((hint) => name.includes(hint)) ?? 'chest';
  const hinted = MODALITY_HINTS.some(([hint]) => name.includes(hint));
  return {
    modality,
    body_part: body,
    confidence: hinted ? 0.92 : 0.6,
    reasoning: `${names.length}枚の画像から${modality}・${body}と判定（代替サービス）`,
  };
}

/** The image parts of a form, checked as the service does. @param {import('./multipart.mjs').FormPart[]} parts */
function imagesOf(parts) {
  const images = parts.filter((p) => p.name === 'images');
  if (images.length === 0) throw new HttpError(422, 'Field "images" is required');
  if (images.length > MAX_KEY_IMAGES) throw new HttpError(422, `At most ${MAX_KEY_IMAGES} images`);
  for (const img of images) {
    if (!IMAGE_TYPES.includes(img.contentType)) throw new HttpError(415, `Unsupported image type: ${img.contentType}`);
    if (img.data.length > MAX_KEY_IMAGE_BYTES) throw new HttpError(413, `Image too large: ${img.filename ?? ''}`);
  }
  return images;
}

const fieldText = (parts, name) => parts.find((p) => p.name === name && p.filename === null)?.data.toString('utf8');

function parseJsonField(parts, name) {
  const text = fieldText(parts, name);
  if (text === undefined) throw new HttpError(422, `Field "${name}" is required`);
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(422, `Field "${name}" must be JSON`);
  }
}

const record = (state, req, user, parts) =>
  recordBody(state, req, user.user_id, {
    fields: Object.fromEntries(parts.filter((p) => p.filename === null).map((p) => [p.name, p.data.toString('utf8')])),
    files: parts.filter((p) => p.filename !== null).map((p) => ({ name: p.name, filename: p.filename, contentType: p.contentType, size: p.data.length })),
  });

/** Words the service flags as diagnoses a findings text should not state. */
const DIAGNOSTIC_WORDS = ['癌', '転移', '悪性'];

/**
 * The findings one model writes for a context: a section per lesion with images, then the
 * overall section; the lines a model writes, chunked as it streams them.
 * @param {{display_name: string}} model @param {any} context @param {number} imageCount
 */
export function findingsFor(model, context, imageCount) {
  const lesions = (Array.isArray(context?.lesions) ? context.lesions : []).filter((l) => Array.isArray(l?.images) && l.images.length > 0);
  const parts = lesions.map((l, i) => {
    const name = typeof l.name === 'string' && l.name.trim() ? `：${l.name.trim()}` : '';
    const where = typeof l.location === 'string' && l.location.trim() ? l.location.trim() : '指摘部位';
    const phases = l.images.map((img) => img.sequence_or_phase).filter((s) => typeof s === 'string' && s);
    const seen = phases.length > 0 ? `（${phases.join('、')}）` : '';
    return `【病変${i + 1}${name}】\n${where}に${l.images.length}枚${seen}で評価される病変を認めます。\n\n`;
  });
  const general = Array.isArray(context?.general_images) ? context.general_images.length : 0;
  const where = [context?.modality, context?.body_part].filter((v) => typeof v === 'string').join(' ');
  parts.push(`【統合所見】\n${where ? `${where}、` : ''}画像${imageCount}枚（参照${general}枚）を${model.display_name}で評価しました。経過観察を推奨します。`);
  return parts;
}

/** @type {import('./routes.mjs').Route[]} */
export const keyImageRoutes = [
  {
    method: 'POST',
    path: '/api/detect-image-meta',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const parts = await readMultipart(req);
      record(state, req, user, parts);
      const images = imagesOf(parts);
      sendJson(res, 200, detectMeta(images.map((p) => p.filename ?? '')));
    },
  },
  {
    method: 'GET',
    path: '/api/vision-models',
    handler({ req, res, state }) {
      requireUser(req, state);
      sendJson(res, 200, VISION_MODELS);
    },
  },
  {
    method: 'POST',
    path: '/api/generate-findings-multi',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const parts = await readMultipart(req);
      record(state, req, user, parts);
      const images = imagesOf(parts);
      const context = parseJsonField(parts, 'context');
      if (typeof context !== 'object' || context === null || !Array.isArray(context.lesions)) {
        throw new HttpError(422, 'Field "context" must hold "lesions"');
      }
      const models = parseJsonField(parts, 'models');
      if (!Array.isArray(models) || models.length === 0 || models.length > MAX_VISION_MODELS) {
        throw new HttpError(422, `Field "models" must list 1 to ${MAX_VISION_MODELS} models`);
      }
      for (const l of context.lesions) {
        for (const img of Array.isArray(l?.images) ? l.images : []) {
          if (!Number.isInteger(img?.image_index) || img.image_index < 0 || img.image_index >= images.length) {
            throw new HttpError(422, `Lesion ${String(l?.lesion_id)}: image_index out of range`);
          }
        }
      }
      const runs = models.map((m) => {
        const known = VISION_MODELS.find((v) => v.provider === m?.provider && v.model === m?.model);
        const id = { provider: String(m?.provider), model: String(m?.model) };
        return { id, known, parts: known ? findingsFor(known, context, images.length) : [] };
      });
      const out = startEventStream(res, { splitCharacters: state.splitStreamChunks });
      // An unknown model fails alone, as a model the service cannot reach does.
      for (const r of runs.filter((r) => !r.known)) {
        if (!(await out.send('error', { ...r.id, error: `Unknown model: ${r.id.provider}:${r.id.model}` }))) return;
      }
      const live = runs.filter((r) => r.known);
      // The models' chunks interleave, as parallel models stream.
      const longest = Math.max(0, ...live.map((r) => r.parts.length));
      for (let i = 0; i < longest; i++) {
        for (const r of live) {
          if (i < r.parts.length && !(await out.send('chunk', { ...r.id, text: r.parts[i] }))) return;
        }
      }
      const names = context.lesions.map((l) => String(l?.name ?? '')).join(' ');
      const flagged = DIAGNOSTIC_WORDS.filter((w) => names.includes(w));
      for (const [n, r] of live.entries()) {
        const text = r.parts.join('');
        if (flagged.length > 0 && !(await out.send('warning', { ...r.id, warnings: flagged.map((w) => ({ text: w })) }))) return;
        const meta = { ...r.id, token_count: text.length, image_count: images.length, processing_time_ms: 1200 + 100 * n };
        if (!(await out.send('metadata', meta))) return;
        if (!(await out.send('done', { ...r.id, findings_id: `kif-${state.bodySeq}-${n + 1}` }))) return;
      }
      await out.send('all_done', {});
      out.end();
    },
  },
];
