// The checkup aggregation: the summary comment, the comment stage and the report draft
// (camelCase keys). Every answer is a fixed function of the request, so tests can state it.
import { requireUser } from './auth.mjs';
import { isObject, listField, readRecordedObject, textField } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';

export const SUMMARY_PROFILE = '標準（代替サービス）';
export const DRAFT_PROFILE = 'Tarnholmガイドライン（代替サービス）';

/**
 * The stage the stand-in gives a latest checkup: a two-day course ("2日" or "２日" in its name)
 * without its second day yet is "interim"; without a course and a second day it cannot tell
 * ("unknown"); anything else is final.
 * @param {string} day2 @param {string} course
 */
export function stageOf(day2, course) {
  if (/[2２]日/.test(course) && day2.trim() === '') return 'interim';
  if (course.trim() === '' && day2.trim() === '') return 'unknown';
  return 'final';
}

function stageFields(body) {
  return { day2: textField(body, 'day2', ''), course: textField(body, 'course', '') };
}

function summaryOf(facts) {
  const t = (name) => (typeof facts[name] === 'string' ? facts[name] : '');
  const n = (name) => (typeof facts[name] === 'number' ? facts[name] : 0);
  const lines = [
    `${t('sex')}・受診者${t('code')}さん（${t('span')}、計${n('n')}回）の健診記録の要約です（代替サービス）。`,
    `総合判定の推移：${t('traj') || '—'}。`,
    n('dCnt') > 0
      ? `直近の要精密・要受診は${n('dCnt')}件（${t('dNames')}）です。`
      : `直近の要精密・要受診はなく、経過観察(C)が${n('cCount')}件です。`,
  ];
  const labs = Array.isArray(facts.labs) ? facts.labs.filter(isObject) : [];
  const out = labs.filter((l) => l.out === true).map((l) => `${l.label} ${l.latestDisplay}`);
  if (out.length) lines.push(`基準範囲外の検査値：${out.join('、')}。`);
  return lines.join('\n');
}

function readItems(body) {
  return listField(body, 'items').map((item, i) => {
    if (!isObject(item)) throw new HttpError(422, `Field "items[${i}]" must be an object`);
    const prev = item.prevMaterial;
    if (prev !== undefined && prev !== null && !isObject(prev)) {
      throw new HttpError(422, `Field "items[${i}].prevMaterial" must be an object or null`);
    }
    return {
      label: textField(item, 'label'),
      judgment: textField(item, 'judgment'),
      material: textField(item, 'material', ''),
      dnote: textField(item, 'dnote', ''),
    };
  });
}

function draftOf(latestDate, items) {
  const lines = [`今回（${latestDate}）の検査結果について、記録済みの所見を整理しました（代替サービスによる定型の草案です）。`, ''];
  for (const item of items) {
    if (item.judgment === 'A' || item.material === '') continue;
    lines.push(`・${item.label}（${item.judgment}）：${item.material}${item.dnote ? `（${item.dnote}）` : ''}`);
  }
  lines.push('', '結果のご説明をご希望の場合は、結果説明（予約制）をご利用ください。');
  return lines.join('\n');
}

/**
 * The signed-in user of a checkup row, unless the stand-in plays a service that is down: the
 * session is still checked first, so a 401 stays a 401.
 * @param {import('node:http').IncomingMessage} req @param {import('./data.mjs').StandinState} state
 */
function checkupUser(req, state) {
  const user = requireUser(req, state);
  if (state.failCheckupAi) throw new HttpError(503, 'The checkup aggregation service is unavailable');
  return user;
}

/** @type {import('./routes.mjs').Route[]} */
export const checkupRoutes = [
  {
    method: 'POST',
    path: '/api/aggregation/summarize',
    async handler({ req, res, state }) {
      const user = checkupUser(req, state);
      const body = await readRecordedObject(req, state, user);
      if (!isObject(body.facts)) throw new HttpError(422, 'Field "facts" must be an object');
      stageFields(body);
      sendJson(res, 200, { comment: summaryOf(body.facts), profileApplied: SUMMARY_PROFILE });
    },
  },
  {
    method: 'POST',
    path: '/api/aggregation/comment-stage',
    async handler({ req, res, state }) {
      const user = checkupUser(req, state);
      const { day2, course } = stageFields(await readRecordedObject(req, state, user));
      sendJson(res, 200, { stage: stageOf(day2, course) });
    },
  },
  {
    method: 'POST',
    path: '/api/aggregation/report-draft',
    async handler({ req, res, state }) {
      const user = checkupUser(req, state);
      const body = await readRecordedObject(req, state, user);
      const items = readItems(body);
      const latestDate = textField(body, 'latestDate');
      const monshin = body.monshin;
      if (monshin !== undefined && monshin !== null && !isObject(monshin)) {
        throw new HttpError(422, 'Field "monshin" must be an object or null');
      }
      listField(body, 'labs', []);
      const { day2, course } = stageFields(body);
      const empty = items.filter((item) => item.judgment !== 'A' && item.material === '');
      const answer = {
        draft: draftOf(latestDate, items),
        profileApplied: DRAFT_PROFILE,
        warnings: empty.map((item) => ({
          code: 'EMPTY_SECTION',
          message: `${item.label}の所見・コメントが入力されていません`,
          exam: item.label,
        })),
      };
      const stage = stageOf(day2, course);
      // The stage and the account's export policy come only when they hold something back, as
      // the service leaves optional fields out.
      if (stage !== 'final') answer.stage = stage;
      if (typeof user.draft_export_policy === 'string') answer.exportPolicy = user.draft_export_policy;
      sendJson(res, 200, answer);
    },
  },
];
