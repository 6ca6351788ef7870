// What the stand-in "writes" and "finds": a report and proofreading results built only from the
// request, so the same findings always give the same answer. Shared by the streamed and the
// plain report rows.
import { HttpError } from './json.mjs';

export const REPORT_MODEL = 'standin-report-1';

/** Slips the stand-in knows, found in the doctor's findings: [as typed, meant, why]. */
export const TYPOS = Object.freeze([
  ['結説', '結節', '誤変換'],
  ['腫留', '腫瘤', '誤字'],
  ['石炭化', '石灰化', '誤変換'],
  ['貯溜', '貯留', '表記の統一'],
]);

/**
 * Terms the proofreading prefers in another form: [as typed, preferred, why]. These come
 * without an id, as the service may send them.
 */
export const TERMS = Object.freeze([
  ['スリガラス影', 'すりガラス影', '用語の表記を統一してください'],
  ['肝のう胞', '肝嚢胞', '医学用語の表記'],
]);

/**
 * A change between full-width and half-width forms only: the streamed check reports it, the
 * plain check drops it on the client.
 */
export const WIDTH_ONLY = Object.freeze(['ＣＴ', 'CT', '半角で表記してください']);

const ABNORMAL = ['結節', '腫瘤', '石灰化', '胸水', '肥厚', '拡張', '低吸収域', 'すりガラス影'];
const NORMAL_PHRASES = ['異常なし', '異常を認めません'];
const OTHER_SEX_ORGANS = { 男性: ['子宮', '卵巣'], 女性: ['前立腺', '精巣'] };

export const CATEGORIES = Object.freeze(['patient_context', 'typo', 'medical_term', 'inconsistency']);

/** @param {unknown} body @returns {Record<string, any>} */
function asObject(body) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new HttpError(422, 'The body must be a JSON object');
  }
  return /** @type {Record<string, any>} */ (body);
}

/** @param {Record<string, any>} body @param {string} name */
function optionalText(body, name) {
  const v = body[name];
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string') throw new HttpError(422, `Field "${name}" must be a text`);
  return v;
}

const codePoints = (s) => Array.from(s).length;

/** @param {number} prompt @param {number} completion */
export function tokenUsage(prompt, completion) {
  const total = prompt + completion;
  return {
    model: REPORT_MODEL,
    prompt_tokens: prompt,
    completion_tokens: completion,
    total_tokens: total,
    total_cost_usd: Math.round(total * 2) / 1_000_000,
  };
}

/**
 * The findings a generation works from: `findings_text`, else the structured findings
 * ("key: value" lines) and the free text.
 * @param {Record<string, any>} body
 */
function sourceFindings(body) {
  const typed = optionalText(body, 'findings_text').trim();
  if (typed) return typed;
  const map = body.structured_findings;
  const lines = map && typeof map === 'object' && !Array.isArray(map)
    ? Object.entries(map).map(([k, v]) => `${k}: ${Array.isArray(v) ? v.join(', ') : String(v)}`)
    : [];
  const free = optionalText(body, 'free_text').trim();
  return [...lines, ...(free ? [free] : [])].join('\n');
}

/**
 * A generation from a `GenerateReportRequest` wire body: the report text, the corrections that
 * came with it ({id, original, corrected, reason}) and the token usage. `content` is empty
 * when there are no findings to work from.
 * @param {unknown} rawBody
 */
export function generateReport(rawBody) {
  const body = asObject(rawBody);
  const source = sourceFindings(body);
  if (!source) return { content: '', corrections: [], tokenUsage: tokenUsage(0, 0) };
  const corrections = [];
  let findings = source;
  for (const [original, corrected, reason] of TYPOS) {
    if (!findings.includes(original)) continue;
    corrections.push({ id: `gc-${corrections.length + 1}`, original, corrected, reason });
    findings = findings.split(original).join(corrected);
  }
  const abnormal = ABNORMAL.find((w) => findings.includes(w));
  let impression = abnormal ? `${abnormal}を認めます。精査をご検討ください。` : '明らかな異常所見を認めません。';
  const instruction = optionalText(body, 'instruction').trim();
  if (body.mode === 'revise' && instruction) impression += `\n（指示「${instruction}」を反映しました）`;
  const sections = [`【所見】\n${findings}`, `【結論】\n${impression}`];
  if ('criteria_source_id' in body) {
    const criteria = body.criteria_source_id;
    sections.push(`【判定根拠】\n${criteria ? `判定基準 ${criteria} に基づきます。` : '標準の判定基準に基づきます。'}`);
  }
  const content = sections.join('\n\n');
  return { content, corrections, tokenUsage: tokenUsage(codePoints(source), codePoints(content)) };
}

/** The report text in pieces of a few characters, as tokens arrive. @param {string} content */
export function tokenPieces(content, size = 6) {
  const chars = Array.from(content);
  const pieces = [];
  for (let i = 0; i < chars.length; i += size) pieces.push(chars.slice(i, i + size).join(''));
  return pieces;
}

/**
 * The proofreading of a check-all body ({findings_text, conclusion_text, exam_purpose,
 * patient_gender, patient_age}): per category in the fixed order, {category, has_issues,
 * corrections ({id?, original, corrected, explanation, correction_type}), summary, tokenUsage}.
 * @param {unknown} rawBody
 */
export function proofread(rawBody) {
  const body = asObject(rawBody);
  const findings = optionalText(body, 'findings_text');
  const conclusion = optionalText(body, 'conclusion_text');
  const text = [findings, conclusion].filter(Boolean).join('\n');
  const gender = typeof body.patient_gender === 'string' ? body.patient_gender : '';
  const found = (category, rows, withIds) =>
    rows
      .filter(([original]) => text.includes(original))
      .map(([original, corrected, explanation], i) => ({
        ...(withIds ? { id: `${category}-${i + 1}` } : {}),
        original,
        corrected,
        explanation,
        correction_type: category,
      }));

  const organs = OTHER_SEX_ORGANS[gender] ?? [];
  const byCategory = {
    patient_context: found(
      'patient_context',
      organs.map((w) => [w, `${w}（性別と一致しないため要確認）`, `患者は${gender}ですが「${w}」の記載があります。`]),
      true,
    ),
    typo: found('typo', [...TYPOS, WIDTH_ONLY], true),
    medical_term: found('medical_term', TERMS, false),
    inconsistency: ABNORMAL.some((w) => text.includes(w))
      ? found(
          'inconsistency',
          NORMAL_PHRASES.map((p) => [p, '上記の所見を認めます', `異常所見の記載と「${p}」が矛盾しています。`]),
          true,
        )
      : [],
  };
  return CATEGORIES.map((category) => {
    const corrections = byCategory[category];
    return {
      category,
      has_issues: corrections.length > 0,
      corrections,
      summary: corrections.length > 0 ? `${corrections.length}件の指摘があります。` : '問題は見つかりませんでした。',
      tokenUsage: tokenUsage(codePoints(text), 20 * corrections.length + 10),
    };
  });
}
