// Screen reading: fixed records chosen by the request's mode, so tests can check how the
// program maps each kind of answer (structured fields, fenced JSON text, plain text).
import { requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readObject, requireText } from './routes-auth.mjs';

/** What the stand-in "reads" from every screenshot (placeholder people only). */
export const OCR_PATIENT = Object.freeze({
  patient_id: 'P-OCR-0001',
  name: '検証 花子',
  birth_date: '1958/04/12',
  gender: '女性',
  study_date: '2024/03/15',
  modality: 'CT',
  body_part: '胸部',
  requesting_dept: '呼吸器内科',
  requesting_doctor: '検証 一郎',
  clinical_info: '咳嗽が続くため精査',
});

/** Two boxes of one report (same date) and an older report: the client merges the first two. */
export const OCR_REPORTS = Object.freeze([
  Object.freeze({ report_date: '2024/01/05', findings: '右肺上葉に8mm大の結節を認める。', impression: null, author: '検証 二郎', modality: 'CT', body_part: '胸部' }),
  Object.freeze({ report_date: '2024/01/05', findings: null, impression: '経過観察を推奨。', author: null, modality: null, body_part: null }),
  Object.freeze({ report_date: '2023/06/20', findings: '明らかな異常所見なし。', impression: '著変なし。', author: '検証 三郎', modality: 'CT', body_part: '胸部' }),
]);

/** The report text the plain-text call gets back. */
export const OCR_REPORT_TEXT = '所見\n右肺上葉に8mm大の結節を認める。\n\n印象\n経過観察を推奨。';

// The full reading comes back the way a vision model often answers: JSON in a fenced block
// inside the text, with the id as a number.
const fullText = () =>
  `\`\`\`json\n${JSON.stringify({ patient: { ...OCR_PATIENT, patient_id: 10234 }, reports: OCR_REPORTS }, null, 2)}\n\`\`\``;

const MODES = ['patient', 'report', 'full'];

/** @type {import('./routes.mjs').Route[]} */
export const ocrRoutes = [
  {
    method: 'POST',
    path: '/api/ocr',
    async handler({ req, res, state }) {
      requireUser(req, state);
      const body = await readObject(req);
      requireText(body, 'image');
      const mode = body.mode;
      if (!MODES.includes(mode)) throw new HttpError(422, `Field "mode" must be one of ${MODES.join(', ')}`);
      const prompt = typeof body.prompt === 'string' ? body.prompt : '';
      if (mode === 'patient') {
        sendJson(res, 200, { patient: OCR_PATIENT, reports: [] });
      } else if (mode === 'report' && prompt.includes('プレーンテキスト')) {
        // Both report calls share the mode; only the prompt tells the plain-text one apart.
        sendJson(res, 200, { text: OCR_REPORT_TEXT });
      } else if (mode === 'report') {
        sendJson(res, 200, { patient: {}, reports: OCR_REPORTS });
      } else {
        sendJson(res, 200, { patient: {}, text: fullText() });
      }
    },
  },
];
