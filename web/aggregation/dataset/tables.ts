// The fixed tables the dataset, the analysis and the view share: default sections, judgment
// ranks and classes, section labels, the laboratory table and the one rule for sex.
import type { LabKey, LabRow, LabSex } from './records';

/** The sections the matrix and the change analysis always cover, in this order. */
export const DEFAULT_SECTIONS: readonly string[] = [
  '頭部ＭＲＩ',
  'PETーＣＴ',
  '胸部ＣＴ',
  '腹部ＭＲＩ',
  '腹部超音波',
  '骨盤ＭＲＩ',
  '甲状腺超音波検査',
  '心臓ＭＲＩ',
  '胃部内視鏡',
  '脂質検査',
  '糖代謝系検査',
  '肝機能検査',
  '血圧脈波検査',
  '身体計測',
  '内科診察',
];

export const JUDGMENT_RANKS: ReadonlyMap<string, number> = new Map([
  ['A', 0],
  ['B', 1],
  ['C3', 2],
  ['C6', 2],
  ['C12', 2],
  ['C', 2],
  ['D1', 3],
  ['D2', 4],
  ['E', 9],
]);

/** Rank 9: treatment in progress, outside the scale of better and worse. */
export const TREATMENT_RANK = 9;

/** Its own entry, else its first character's, else −1 (unknown). */
export function judgmentRank(judgment: string): number {
  return JUDGMENT_RANKS.get(judgment) ?? JUDGMENT_RANKS.get(judgment.charAt(0)) ?? -1;
}

export type JudgmentCategory = 'A' | 'B' | 'C' | 'D1' | 'D2' | 'E' | 'unknown' | 'empty';

const CATEGORY_BY_RANK: ReadonlyMap<number, JudgmentCategory> = new Map([
  [0, 'A'],
  [1, 'B'],
  [2, 'C'],
  [3, 'D1'],
  [4, 'D2'],
  [TREATMENT_RANK, 'E'],
]);

/**
 * The one classification every judgment goes through (colours, alerts, guidance, draft blocks,
 * severity), derived from the rank so that no two places disagree: an "E1" is under treatment
 * wherever it appears, a "D3" or a lone "D" is unknown everywhere.
 */
export function judgmentCategory(judgment: string): JudgmentCategory {
  if (judgment === '') return 'empty';
  return CATEGORY_BY_RANK.get(judgmentRank(judgment)) ?? 'unknown';
}

/** True for the judgments that can be compared as better or worse (known, not in treatment). */
export function isComparableJudgment(judgment: string): boolean {
  const rank = judgmentRank(judgment);
  return rank !== -1 && rank !== TREATMENT_RANK;
}

export type JudgmentColorClass = 'jA' | 'jB' | 'jC' | 'jD1' | 'jD2' | 'jE' | 'empty';

const COLOR_CLASS: Record<JudgmentCategory, JudgmentColorClass> = {
  A: 'jA',
  B: 'jB',
  C: 'jC',
  D1: 'jD1',
  D2: 'jD2',
  E: 'jE',
  unknown: 'empty',
  empty: 'empty',
};

export function judgmentColorClass(judgment: string): JudgmentColorClass {
  return COLOR_CLASS[judgmentCategory(judgment)];
}

export interface JudgmentClassStyle {
  cls: JudgmentColorClass;
  color: string;
  /** Text colour; only the empty class has one of its own (the others use white). */
  textColor?: string;
  legend: string | null;
}

/** Colours and legend texts, in the legend's order. */
export const JUDGMENT_CLASSES: readonly JudgmentClassStyle[] = [
  { cls: 'jA', color: '#1F9D6B', legend: 'A 異常なし' },
  { cls: 'jB', color: '#7FB069', legend: 'B 軽度' },
  { cls: 'jC', color: '#D89B2C', legend: 'C 経過観察' },
  { cls: 'jD1', color: '#E0683B', legend: 'D1 要受診' },
  { cls: 'jD2', color: '#B5362B', legend: 'D2 要精密' },
  { cls: 'jE', color: '#5A6B86', legend: 'E 治療中' },
  { cls: 'empty', color: '#F7F8FA', textColor: '#C9CFD8', legend: null },
];

const FIXED_LABELS: ReadonlyMap<string, string> = new Map([
  ['大腿骨】Ｔスコア', '骨密度(大腿骨)'],
  ['腰椎】Ｔスコア', '骨密度(腰椎)'],
  ['眼底検査', '眼底'],
  ['眼圧測定', '眼圧'],
  ['血圧測定', '血圧'],
  ['血圧脈波検査', '血圧脈波'],
]);

/** The short name under which a section is shown and written into texts. */
export function sectionLabel(section: string): string {
  const fixed = FIXED_LABELS.get(section);
  if (fixed !== undefined) return fixed;
  const bracket = section.lastIndexOf('】');
  return section
    .slice(bracket + 1)
    .replace('ＭＲＩ', 'MRI')
    .replace('ーＣＴ', '-CT')
    .replace('ＣＴ', 'CT')
    .replace('検査', '')
    .replace('系', '');
}

export type SexGroup = LabSex;

/**
 * The one rule for sex, used for the laboratory rows and every label: a text holding "男" is
 * male, else one holding "女" female, else unknown ("common").
 */
export function sexGroup(sex: string): SexGroup {
  if (sex.includes('男')) return 'male';
  if (sex.includes('女')) return 'female';
  return 'common';
}

/** An empty or unreadable sex is shown as unknown rather than guessed as female. */
export const UNKNOWN_SEX_LABEL = '不明';

export function sexLabel(sex: string): string {
  const group = sexGroup(sex);
  return group === 'male' ? '男性' : group === 'female' ? '女性' : UNKNOWN_SEX_LABEL;
}

function lab(
  key: LabKey,
  name: string,
  unit: string,
  col: number,
  sex: LabSex,
  range: [number | null, number | null] | null,
  tumorMarker = false,
): LabRow {
  return { key, name, unit, col, sex, hasRange: range !== null, min: range?.[0] ?? null, max: range?.[1] ?? null, tumorMarker };
}

export const LAB_TABLE: readonly LabRow[] = [
  lab('wbc', '白血球数', '/µL', 72, 'common', [3100, 8400]),
  lab('hgb', '血色素量', 'g/dL', 74, 'male', [13.1, 16.3]),
  lab('hgb', '血色素量', 'g/dL', 74, 'female', [12.1, 14.5]),
  lab('plt', '血小板数', '10^4/µL', 76, 'common', [14.5, 32.9]),
  lab('crp', 'CRP定量', 'mg/dL', 83, 'common', [null, 0.3]),
  lab('hdl', 'HDLコレステロール', 'mg/dL', 101, 'common', [40, null]),
  lab('tg', '中性脂肪', 'mg/dL', 102, 'common', [30, 149]),
  lab('ldl', 'LDLコレステロール', 'mg/dL', 103, 'common', [60, 119]),
  lab('nonhdl', 'non-HDLコレステロール', 'mg/dL', 104, 'common', [90, 149]),
  lab('glu', '空腹時血糖', 'mg/dL', 109, 'common', [70, 99]),
  lab('hba1c', 'HbA1c', '%', 110, 'common', [null, 5.5]),
  lab('tp', '総蛋白', 'g/dL', 116, 'common', [6.5, 7.9]),
  lab('alb', 'アルブミン', 'g/dL', 117, 'common', [3.9, null]),
  lab('ast', 'AST(GOT)', 'U/L', 121, 'common', [null, 30]),
  lab('alt', 'ALT(GPT)', 'U/L', 122, 'common', [null, 30]),
  lab('ggt', 'γ-GTP', 'U/L', 123, 'common', [null, 50]),
  lab('ua', '尿酸', 'mg/dL', 135, 'common', [2.1, 7]),
  lab('cre', 'クレアチニン', 'mg/dL', 140, 'male', [null, 1]),
  lab('cre', 'クレアチニン', 'mg/dL', 140, 'female', [null, 0.7]),
  lab('egfr', 'eGFR', 'mL/分/1.73m^2', 141, 'common', [60, null]),
  lab('na', 'ナトリウム', 'mmol/L', 145, 'common', null),
  lab('k', 'カリウム', 'mmol/L', 146, 'common', null),
  lab('cl', 'クロール', 'mmol/L', 147, 'common', null),
  lab('ca', 'カルシウム', 'mg/dL', 148, 'common', null),
  lab('p', '無機リン', 'mg/dL', 149, 'common', null),
  lab('ft3', 'FT3', 'pg/mL', 153, 'common', null),
  lab('ft4', 'FT4', 'ng/dL', 154, 'common', null),
  lab('tsh', 'TSH', 'µIU/mL', 155, 'common', null),
  lab('cea', 'CEA', 'ng/mL', 176, 'common', null, true),
  lab('afp', 'AFP', 'ng/mL', 177, 'common', null, true),
  lab('psa', 'PSA', 'ng/mL', 178, 'male', null, true),
  lab('ca199', 'CA19-9', 'U/mL', 179, 'common', null, true),
];

/** Each key once, in table order, with its first row (which decides column, name and unit). */
export const LAB_KEYS: readonly LabRow[] = LAB_TABLE.filter(
  (row, i) => LAB_TABLE.findIndex((other) => other.key === row.key) === i,
);

/** The key's row for the member's sex, else its common row, else its first row. */
export function labRowFor(key: LabKey, sex: string): LabRow | undefined {
  const rows = LAB_TABLE.filter((row) => row.key === key);
  const group = sexGroup(sex);
  return rows.find((row) => row.sex === group) ?? rows.find((row) => row.sex === 'common') ?? rows[0];
}

export function labRefText(row: LabRow | undefined): string {
  if (!row || !row.hasRange) return '—';
  if (row.min !== null && row.max !== null) return `${row.min}–${row.max}`;
  if (row.min !== null) return `${row.min}以上`;
  if (row.max !== null) return `${row.max}以下`;
  return '—';
}

export function isLabOutOfRange(value: number, row: LabRow | undefined): boolean {
  if (!row || !row.hasRange) return false;
  return (row.min !== null && value < row.min) || (row.max !== null && value > row.max);
}
