// The assistant panels' language-model endpoints that answer in one piece: the findings template
// for an examination purpose and the TNM staging reference for a disease. Fixed rules, so that
// tests can say what comes back; each answer reads only the request.
import { recordedPost, textField, textOrNull } from './fields.mjs';
import { HttpError } from './json.mjs';

export const TEMPLATE_MODALITIES = ['CT', 'MRI', 'X線', 'US', 'PET-CT', 'マンモグラフィ', '核医学', 'その他'];

/**
 * A template in the service's form: choice groups "（a／b）" in full-width brackets and slash,
 * blanks "〇〇". A purpose holding "失敗" stands for a model that returns no template.
 */
export function reportTemplate(body) {
  const purpose = textField(body, 'exam_purpose').trim();
  if (purpose === '') throw new HttpError(422, 'Field "exam_purpose" must not be empty');
  const modality = textOrNull(body, 'modality');
  if (modality !== null && !TEMPLATE_MODALITIES.includes(modality)) {
    throw new HttpError(422, `Field "modality" must be one of ${TEMPLATE_MODALITIES.join(', ')}`);
  }
  if (purpose.includes('失敗')) return { template_text: null };
  const heading = `【${purpose}${modality ? `（${modality}）` : ''}】`;
  return {
    template_text: [
      heading,
      '原発巣: 〇〇に〇〇mm大の腫瘤を認める。',
      '造影効果: （あり／なし）',
      '',
      'リンパ節腫大は（認める／認めない）。',
      '遠隔転移を示唆する所見は（あり／　／なし）。',
      '腹水なし。',
    ].join('\n'),
  };
}

const STAGES = {
  T: [
    { stage: 'T1', definition: '腫瘍が原発臓器に限局し最大径2cm以下', key_findings: '境界明瞭な小結節' },
    { stage: 'T2', definition: '腫瘍の最大径2cm超4cm以下', key_findings: '周囲脂肪織への浸潤なし' },
    { stage: 'T3', definition: '腫瘍の最大径4cm超、または隣接構造へ進展' },
  ],
  N: [
    { stage: 'N0', definition: '所属リンパ節転移なし' },
    { stage: 'N1', definition: '同側の所属リンパ節転移', key_findings: '短径10mm以上、内部壊死' },
  ],
  M: [
    { stage: 'M0', definition: '遠隔転移なし' },
    { stage: 'M1', definition: '遠隔転移あり', key_findings: '肝・肺・骨の多発結節' },
  ],
};

/**
 * A TNM reference for `disease_name`. Names holding "転移なし表" leave the N list empty and the
 * anatomy out, so the panel's handling of missing parts can be seen against the stand-in.
 */
export function tnmReference(body) {
  const name = textField(body, 'disease_name').trim();
  if (name === '') throw new HttpError(422, 'Field "disease_name" must not be empty');
  textOrNull(body, 'subtype');
  const partial = name.includes('転移なし表');
  const answer = {
    disease_name: name,
    version: 'UICC 第8版',
    t_staging: STAGES.T,
    n_staging: partial ? [] : STAGES.N,
    m_staging: STAGES.M,
    reading_points: [`${name}の原発巣の最大径を計測する`, '所属リンパ節の短径と形態を確認する'],
  };
  if (!partial) {
    answer.key_anatomy = [
      { name: '所属リンパ節', importance: 'N分類の判定に必要' },
      { name: '周囲脂肪織', importance: 'T3以上の判定に関わる' },
    ];
  }
  return answer;
}

export const panelRoutes = [
  recordedPost('/api/generate-report-template', reportTemplate),
  recordedPost('/api/tnm-reference/generate', tnmReference),
];
