// The language-model endpoints of the report work, answered by fixed rules so that tests can
// say what comes back: generation, proofreading, clinical assessment, negative findings and
// input templates. Each rule reads only the request.
import { requireUser } from './auth.mjs';
import { boolField, isObject, listField, numberOrNull, oneOf, readRecordedObject, recordedPost, textField, textOrNull } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';
import { MEDICAL_TERMS, TYPOS } from './report-data.mjs';

const MODEL = 'standin-report-1';

/** Usage figures that grow with the text, as a model's would. */
export function tokenUsage(prompt, completion) {
  const prompt_tokens = Math.ceil(prompt.length / 2);
  const completion_tokens = Math.ceil(completion.length / 2);
  return {
    model: MODEL,
    prompt_tokens,
    completion_tokens,
    total_tokens: prompt_tokens + completion_tokens,
    total_cost_usd: Number(((prompt_tokens + completion_tokens) * 0.000002).toFixed(6)),
  };
}

const fixTypos = (text) => Object.entries(TYPOS).reduce((t, [wrong, right]) => t.split(wrong).join(right), text);

const sentences = (text) =>
  text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .map((l) => (/[。．.!?！？]$/.test(l) ? l : `${l}。`))
    .join('\n');

const SIZE_MM = /(\d+(?:\.\d+)?)\s*(?:mm|ｍｍ)/i;
const hasLesion = (text) => /結節|腫瘤|腫瘍/.test(text);

function impressionFor(findings) {
  if (/出血/.test(findings) && !/出血(は|を)?(認めません|なし)/.test(findings)) return '頭蓋内出血。緊急の対応を検討してください。';
  if (hasLesion(findings)) return '結節性病変を認めます。経過観察を推奨します。';
  return '明らかな異常所見を認めません。';
}

/** Structured findings as lines, the way the service folds them into the findings. */
function structuredText(map, free) {
  const lines = Object.entries(map).map(([k, v]) => `${k}: ${Array.isArray(v) ? v.join(', ') : String(v)}`);
  if (free) lines.push(free);
  return lines.join('\n');
}

function generationBody(body) {
  const mode = oneOf(body, 'mode', ['create', 'revise'], 'create');
  textField(body, 'patient_id', '');
  const findingsText = textField(body, 'findings_text');
  const instruction = mode === 'revise' ? textField(body, 'instruction', '') : '';
  textOrNull(body, 'exam_purpose');
  const criteria = body.criteria_source_id === undefined ? undefined : textOrNull(body, 'criteria_source_id');
  const structured = body.structured_findings;
  if (structured !== undefined && !isObject(structured)) throw new HttpError(422, 'Field "structured_findings" must be an object');
  const free = structured !== undefined ? textField(body, 'free_text', '') : '';
  if (body.lesions !== undefined) listField(body, 'lesions');
  return { mode, findingsText, instruction, criteria, structured, free };
}

/**
 * The report a generation answers: headed sections, typing errors corrected (left in the text
 * with `draftKeepsTypos`, so that only the corrections propose them).
 */
export function generateContent(body, { draftKeepsTypos = false } = {}) {
  const g = generationBody(body);
  let source = g.findingsText;
  if (g.structured) source = [structuredText(g.structured, g.free), g.findingsText].filter((t) => t.trim() !== '').join('\n');
  const findings = sentences(draftKeepsTypos ? source : fixTypos(source)) || '特記すべき所見はありません。';
  const sections = [`【所見】\n${findings}`, `【結論】\n${impressionFor(findings)}${g.instruction ? `\n（修正指示「${g.instruction}」を反映しました。）` : ''}`];
  // A checkup report names the criteria it judged by; null means none was chosen.
  if (g.criteria !== undefined) sections.push(`【判定根拠】\n判定基準: ${g.criteria ?? '未指定'}\n所見に基づき判定しました。`);
  const content = sections.join('\n\n');
  const corrections =
    g.mode === 'revise'
      ? []
      : Object.entries(TYPOS)
          .filter(([wrong]) => source.includes(wrong))
          .map(([wrong, right], i) => ({ id: `gen-${i + 1}`, original: wrong, corrected: right, reason: '誤変換の可能性があります' }));
  return { content, corrections, token_usage: tokenUsage(source, content) };
}

function category(corrections, okSummary, issueSummary) {
  return { has_issues: corrections.length > 0, corrections, summary: corrections.length > 0 ? issueSummary : okSummary };
}

/** The four checks; typing-error corrections carry ids, the others leave them to the client. */
export function proofread(body) {
  const findings = textField(body, 'findings_text');
  const conclusion = textField(body, 'conclusion_text', '');
  textField(body, 'exam_purpose', '');
  const gender = textOrNull(body, 'patient_gender');
  numberOrNull(body, 'patient_age');
  const all = `${findings}\n${conclusion}`;
  const patientContext = [];
  if (gender === '男性') {
    for (const organ of ['子宮', '卵巣']) {
      if (all.includes(organ)) patientContext.push({ original: organ, corrected: '（男性患者に該当しない臓器）', explanation: `男性患者の所見に「${organ}」があります`, correction_type: 'patient_context' });
    }
  }
  if (gender === '女性' && all.includes('前立腺')) {
    patientContext.push({ original: '前立腺', corrected: '（女性患者に該当しない臓器）', explanation: '女性患者の所見に「前立腺」があります', correction_type: 'patient_context' });
  }
  const typo = Object.entries(TYPOS)
    .filter(([wrong]) => all.includes(wrong))
    .map(([wrong, right], i) => ({ id: `typo-${i + 1}`, original: wrong, corrected: right, explanation: '誤変換の可能性があります', correction_type: 'typo' }));
  const terms = Object.entries(MEDICAL_TERMS)
    .filter(([wrong]) => all.includes(wrong))
    .map(([wrong, right]) => ({ original: wrong, corrected: right, explanation: `「${right}」が一般的な表記です`, correction_type: 'medical_term' }));
  const inconsistency = [];
  const negative = /異常所見(を認めません|なし)/.exec(conclusion);
  if (negative && hasLesion(findings)) {
    inconsistency.push({ original: negative[0], corrected: '結節性病変を認めます', explanation: '所見の結節と結論が矛盾しています', correction_type: 'inconsistency' });
  }
  return {
    patient_context: category(patientContext, '患者情報との矛盾はありません', '患者情報と合わない記載があります'),
    typo: category(typo, '誤字はありません', '誤字の可能性があります'),
    medical_term: category(terms, '用語は適切です', '用語の表記を確認してください'),
    inconsistency: category(inconsistency, '所見と結論は一致しています', '所見と結論が矛盾しています'),
    token_usage: tokenUsage(all, ''),
  };
}

function assessmentInput(body) {
  const draft = textField(body, 'report_draft');
  const findings = textField(body, 'findings_text', '');
  textField(body, 'conclusion_text', '');
  textField(body, 'exam_purpose', '');
  return `${draft}\n${findings}`;
}

function triage(text) {
  if (!hasLesion(text)) return { needed: false, assessments: [], missing_data: [] };
  const size = SIZE_MM.exec(text);
  return {
    needed: true,
    assessments: [{ type: 'Lung-RADS', reason: '肺結節の記載があります' }],
    missing_data: size ? [] : ['結節の大きさ'],
  };
}

/** Lung-RADS by the largest size named: under 6 mm 2, under 8 mm 3, under 15 mm 4A, else 4B. */
function classify(text) {
  const size = SIZE_MM.exec(text);
  const mm = size ? Number(size[1]) : null;
  const classification = mm === null ? '判定不能' : mm < 6 ? '2' : mm < 8 ? '3' : mm < 15 ? '4A' : '4B';
  return {
    type: 'Lung-RADS',
    classification,
    confidence: mm === null ? '低' : '中',
    evidence: [{ finding: size ? `結節 ${size[0]}` : '結節（大きさの記載なし）', rule: 'Lung-RADS v2022 充実性結節の大きさ' }],
  };
}

const NEGATIVES = {
  胸部: ['胸水は認めません。', '縦隔・肺門リンパ節の腫大は認めません。', '気胸は認めません。'],
  腹部: ['腹水は認めません。', '肝内胆管の拡張は認めません。', '腹部リンパ節の腫大は認めません。'],
  頭部: ['頭蓋内出血は認めません。', '正中偏位は認めません。', '脳室の拡大は認めません。'],
};

/** The region's negative sentences that the findings do not yet touch on. */
export function negativeFindings(body) {
  for (const name of ['exam_purpose', 'modality', 'body_part', 'sub_mode']) if (body[name] !== undefined) textField(body, name);
  const current = textField(body, 'current_findings', '');
  const where = `${body.body_part ?? ''}${body.exam_purpose ?? ''}`;
  const region = Object.keys(NEGATIVES).find((r) => where.includes(r)) ?? '胸部';
  const items = NEGATIVES[region].filter((s) => !current.includes(s.slice(0, 2)));
  return { items };
}

/** The past report with its measurements blanked as "??", one place per measurement. */
export function inputTemplate(body) {
  const past = textField(body, 'past_report_text');
  const date = textField(body, 'past_report_date', '');
  textField(body, 'past_report_modality', '');
  const current = textField(body, 'current_modality', '');
  if (body.patient_context !== undefined && !isObject(body.patient_context)) throw new HttpError(422, 'Field "patient_context" must be an object');
  let places = 0;
  const blanked = past.replace(/\d+(?:\.\d+)?(?=\s*(?:mm|ｍｍ|cm))/g, () => {
    places += 1;
    return '??';
  });
  const template_text = `${blanked.trim()}\n前回（${date || '日付不明'}）と比較して??。`;
  places += 1;
  return {
    template_text,
    complement_summary: { input_required: places, current_modality: current, source_date: date },
  };
}

/** What a category the service could not check says. */
export const CHECK_ERROR_SUMMARY = 'チェックを完了できませんでした（代替サービス）';

/**
 * The plain check with the stream's check faults: "error" answers the last category with status
 * "error" and no corrections, "partial" leaves the last two categories out, as a service whose
 * checks did not all run answers.
 */
export function plainCheckFault(answer, fault) {
  if (fault === 'error') return { ...answer, inconsistency: { has_issues: false, status: 'error', corrections: [], summary: CHECK_ERROR_SUMMARY } };
  if (fault === 'partial') {
    const { medical_term: _m, inconsistency: _i, ...rest } = answer;
    return rest;
  }
  return answer;
}

/** @type {import('./routes.mjs').Route[]} */
export const generationRoutes = [
  {
    method: 'POST',
    path: '/api/generate_report',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, generateContent(await readRecordedObject(req, state, user), state));
    },
  },
  {
    method: 'POST',
    path: '/api/proofread/check-all',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, plainCheckFault(proofread(await readRecordedObject(req, state, user)), state.reportStreamFault));
    },
  },
  {
    method: 'POST',
    path: '/api/clinical-assessment/triage',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, triage(assessmentInput(await readRecordedObject(req, state, user))));
    },
  },
  {
    method: 'POST',
    path: '/api/clinical-assessment',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const body = await readRecordedObject(req, state, user);
      const text = assessmentInput(body);
      const skip = boolField(body, 'skip_triage', false);
      const passed = body.triage_assessments === undefined ? null : listField(body, 'triage_assessments');
      // With the triage skipped, its verdict stands: no assessments passed on means none needed.
      const needed = skip && passed !== null ? passed.length > 0 : hasLesion(text);
      sendJson(res, 200, {
        needed,
        results: needed ? [classify(text)] : [],
        missing_data: needed && !SIZE_MM.test(text) ? ['結節の大きさ'] : [],
        disclaimer: '本判定は参考情報です。最終判断は担当医が行ってください。',
      });
    },
  },
  recordedPost('/api/generate-negative-findings', negativeFindings),
  recordedPost('/api/generate-input-template', inputTemplate),
];
