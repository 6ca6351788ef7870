// The AI search: the model list and the answer stream. Answers are made from the question
// alone, so the same question always gives the same events: chunk {text} pieces, citations
// (one address twice, as a search may repeat a source), images that this server serves
// itself, metadata, done. Every event names the model that answers, as the service does.
import { requireUser } from './auth.mjs';
import { isObject, readRecordedObject } from './fields.mjs';
import { HttpError } from './json.mjs';
import { tokenPieces } from './routes-stream.mjs';
import { startEventStream } from './sse.mjs';

export const SEARCH_MODELS_PATH = '/api/search-qa/models';
export const SEARCH_STREAM_PATH = '/api/search-qa/stream';
export const SEARCH_IMAGE_PATH = '/__standin/search-images';

export const SEARCH_MODELS = Object.freeze([
  { provider: 'openai', model: 'gpt-4o-search', display_name: 'GPT-4o Search', is_default: true },
  { provider: 'google', model: 'gemini-2.0-flash', display_name: 'Gemini 2.0 Flash', is_default: false },
]);

// A 1×1 grey PNG, enough for an <img> to load.
const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==',
  'base64',
);
export const SEARCH_IMAGE_NAMES = Object.freeze(['axial.png', 'sagittal.png']);

/** The request's conversation, provider and model; anything else is a 422, an unknown model a 404. */
export function searchRequest(body) {
  const { messages, provider, model } = body;
  if (typeof provider !== 'string' || typeof model !== 'string') {
    throw new HttpError(422, 'Fields "provider" and "model" must be texts');
  }
  if (!SEARCH_MODELS.some((m) => m.provider === provider && m.model === model)) {
    throw new HttpError(404, `Unknown model: ${provider}:${model}`);
  }
  if (
    !Array.isArray(messages) ||
    messages.length === 0 ||
    !messages.every((m) => isObject(m) && (m.role === 'user' || m.role === 'assistant') && typeof m.content === 'string')
  ) {
    throw new HttpError(422, 'Field "messages" must be a list of {role, content}');
  }
  if (messages.at(-1).role !== 'user' || messages.at(-1).content.trim() === '') {
    throw new HttpError(422, 'The last message must be a question');
  }
  return { messages, provider, model };
}

/** The events of one answer, in order; `origin` is where this server serves its images. */
export function searchEvents({ messages, provider, model }, origin) {
  const question = messages.at(-1).content.trim();
  const asked = messages.filter((m) => m.role === 'user').length;
  const text =
    `「${question}」についての回答です（代替サービス、${asked}件目の質問）。\n` +
    '典型的な画像所見と鑑別診断を、引用元とあわせて示します。';
  const who = { provider, model };
  const citations = [
    { url: 'https://www.radiology-reference.example/articles/1', title: '', snippet: '画像所見の概要', position: 1 },
    { url: 'https://journal.example.org/review/2', title: '画像診断のレビュー', snippet: '鑑別診断', position: 2 },
  ];
  const images = SEARCH_IMAGE_NAMES.map((name, i) => ({
    url: `${origin}${SEARCH_IMAGE_PATH}/${name}`,
    thumbnail_url: i === 0 ? `${origin}${SEARCH_IMAGE_PATH}/${name}?thumb=1` : null,
    source_url: i === 0 ? citations[0].url : null,
    alt: i === 0 ? '代表的な画像' : null,
  }));
  return [
    ...tokenPieces(text, 12).map((piece) => ['chunk', { ...who, text: piece }]),
    ...[...citations, citations[0]].map((c) => ['citation', { ...who, ...c }]),
    ...images.map((image) => ['image', { ...who, ...image }]),
    [
      'metadata',
      { ...who, token_count: Array.from(text).length, citation_count: citations.length, image_count: images.length, processing_time_ms: 1200 },
    ],
    ['done', who],
  ];
}

/** @type {import('./routes.mjs').Route[]} */
export const searchRoutes = [
  {
    method: 'GET',
    path: SEARCH_MODELS_PATH,
    handler({ req, res, state }) {
      requireUser(req, state);
      res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify(SEARCH_MODELS));
    },
  },
  {
    method: 'POST',
    path: SEARCH_STREAM_PATH,
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      // A bad request is refused before the stream starts.
      const request = searchRequest(await readRecordedObject(req, state, user));
      const out = startEventStream(res, { splitCharacters: state.splitStreamChunks });
      // The address the program reached this server at, not whatever the Host header says.
      const origin = `http://${req.socket.localAddress}:${req.socket.localPort}`;
      for (const [name, data] of searchEvents(request, origin)) {
        if (!(await out.send(name, data))) return;
      }
      out.end();
    },
  },
  {
    // The answers' images, on loopback like everything else here; no session needed, as the
    // panel loads them as plain images.
    method: 'GET',
    path: `${SEARCH_IMAGE_PATH}/:name`,
    handler({ res, params }) {
      if (!SEARCH_IMAGE_NAMES.includes(params.name)) throw new HttpError(404, 'Not Found');
      res.writeHead(200, { 'content-type': 'image/png', 'content-length': PIXEL_PNG.length, 'cache-control': 'no-store' });
      res.end(PIXEL_PNG);
    },
  },
];
