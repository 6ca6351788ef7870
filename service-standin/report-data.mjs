// Seeded records of the report endpoints: patients of the hospital system, their past reports,
// checkup criteria and the facility's shared doctor template. Placeholder people only.

/** Patients the hospital system "knows". One id holds a slash and a blank, as real ids may. */
export const SEED_PATIENTS = Object.freeze([
  Object.freeze({
    id: 'P-0001',
    name: '検証 花子',
    birth_date: '1958/04/12',
    gender: '女性',
    study_date: '2024/03/15',
    modality: 'CT',
    body_part: '胸部',
    requesting_dept: '呼吸器内科',
    requesting_doctor: '検証 一郎',
  }),
  Object.freeze({
    id: 'KV 2024/002',
    name: '検証 三郎',
    birth_date: '1949/11/03',
    gender: '男性',
    study_date: '2024/03/16',
    modality: 'MRI',
    body_part: '頭部',
    requesting_dept: '脳神経内科',
    requesting_doctor: '検証 二郎',
  }),
]);

/** Past reports by patient id, newest first. */
export const SEED_PAST_REPORTS = Object.freeze({
  'P-0001': Object.freeze([
    Object.freeze({ report_date: '2024/01/05', findings: '右肺上葉に8mm大の結節を認める。', impression: '経過観察を推奨。' }),
    Object.freeze({ report_date: '2023/06/20', findings: '明らかな異常所見なし。', impression: '著変なし。' }),
  ]),
  'KV 2024/002': Object.freeze([]),
});

/** Criteria every account of the facility sees; each account also has a personal one. */
export const FACILITY_CRITERIA = Object.freeze([
  Object.freeze({ id: 'cc-facility-1', title: '人間ドック判定基準（施設標準）', owner_level: 2 }),
]);

export const personalCriterion = (userId) => ({ id: `cc-personal-${userId}`, title: '個人の判定基準', owner_level: 3 });

/** The facility's shared template (owner level 2), in the structured template form. */
export const FACILITY_TEMPLATE_SCHEMA = Object.freeze({
  template_name: '頭部CT（救急）',
  version: '1',
  meta: { modality: 'CT', body_region: 'head', primary_purpose: '救急', contrast_assumption: '単純', note: '' },
  sections: [
    {
      title: '出血',
      items: [
        { label: '頭蓋内出血', type: 'radio', options: ['なし', 'あり'], default: 'なし' },
        { label: '出血部位', type: 'multiselect', options: ['硬膜外', '硬膜下', 'くも膜下', '脳実質内'], default: [], visible_if: { field: '頭蓋内出血', equals: 'あり' } },
      ],
    },
    {
      title: '占拠性病変',
      items: [
        { label: '正中偏位', type: 'number_input', min: 0, step: 1, default: '0' },
        { label: 'コメント', type: 'text_area', default: '未選択・未記入' },
      ],
    },
  ],
});

/** @returns {Array<Record<string, any>>} a fresh copy of the seeded templates */
export function seedDoctorTemplates() {
  return [
    {
      id: 'dt-facility-1',
      name: '頭部CT（救急）',
      modality: 'CT',
      version: 1,
      owner_level: 2,
      owner_user_id: null,
      hospital_id: 'h-0001',
      body: structuredClone(FACILITY_TEMPLATE_SCHEMA),
    },
  ];
}

/** Typing errors the generation and proofreading stand-ins recognise. */
export const TYPOS = Object.freeze({ 結接: '結節', 低吸集: '低吸収', 高吸集: '高吸収' });

/** Wordings the proofreading stand-in proposes to change. */
export const MEDICAL_TERMS = Object.freeze({ スリガラス影: 'すりガラス影', リンパ腺: 'リンパ節' });
