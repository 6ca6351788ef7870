// Style manuals: the hospital's and each doctor's own, and their application as plain text
// replacements, so the changes of an application are predictable. One personal manual
// restyles without listing its changes, as the service sometimes does, so the client's
// line-by-line fall-back can be exercised.
import { requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readObject } from './routes-auth.mjs';

export const HOSPITAL_LEVEL = 2;
export const PERSONAL_LEVEL = 1;

/** The hospital's manuals, shared by every user of that hospital. */
export const HOSPITAL_MANUALS = Object.freeze([
  Object.freeze({
    id: 'sm-hospital-standard',
    title: '病院標準スタイル',
    rules: [
      { from: '異常なし', to: '異常を認めない', rule: '否定所見は「認めない」で結ぶ' },
      { from: 'ＣＴ', to: 'CT', rule: '略語は半角英字で書く' },
      { from: '疑い', to: '疑われる', rule: '体言止めを避ける' },
    ],
  }),
  Object.freeze({
    id: 'sm-hospital-checkup',
    title: '健診報告書スタイル',
    rules: [{ from: '経過観察', to: '経過観察を推奨します', rule: '受診者向けに丁寧語で書く' }],
  }),
]);

/** Each user's own manuals; the second answers the restyled text with no list of changes. */
const personalManuals = (user) => [
  { id: `sm-personal-${user.user_id}`, title: `${user.name}の書き方`, rules: [{ from: '認める', to: 'みとめる', rule: '' }] },
  {
    id: `sm-personal-${user.user_id}-quiet`,
    title: `${user.name}の書き方（変更一覧なし）`,
    rules: [{ from: '。', to: '。\n', rule: '一文ごとに改行する' }],
    listsChanges: false,
  },
];

/** The manuals a user may list and apply, hospital ones first. */
export function manualsOf(user) {
  return [
    ...HOSPITAL_MANUALS.map((m) => ({ ...m, ownerLevel: HOSPITAL_LEVEL })),
    ...personalManuals(user).map((m) => ({ ...m, ownerLevel: PERSONAL_LEVEL })),
  ];
}

/** Every rule whose text occurs is applied everywhere, in the manual's order. */
export function applyRules(text, manual) {
  let styled = text;
  const changes = [];
  for (const r of manual.rules) {
    if (!styled.includes(r.from)) continue;
    styled = styled.split(r.from).join(r.to);
    changes.push({ original: r.from, replacement: r.to, rule: r.rule });
  }
  return { styled_text: styled, changes: manual.listsChanges === false ? [] : changes };
}

/** @type {import('./routes.mjs').Route[]} */
export const styleRoutes = [
  {
    method: 'GET',
    path: '/api/style-manuals',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      // `ownerLevel` in camelCase, as the program reads it.
      sendJson(res, 200, manualsOf(user).map(({ id, title, ownerLevel }) => ({ id, title, ownerLevel })));
    },
  },
  {
    method: 'POST',
    path: '/api/style-manuals/apply',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const body = await readObject(req);
      if (typeof body.report_text !== 'string') throw new HttpError(422, 'Field "report_text" is required');
      const manual = manualsOf(user).find((m) => m.id === body.manual_id);
      if (!manual) throw new HttpError(404, 'Style manual not found');
      sendJson(res, 200, applyRules(body.report_text, manual));
    },
  },
];
