// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_SECTIONS,
  LAB_KEYS,
  LAB_TABLE,
  isLabOutOfRange,
  judgmentCategory,
  judgmentColorClass,
  judgmentRank,
  labRefText,
  labRowFor,
  sectionLabel,
  sexLabel,
} from '.';

describe('judgments', () => {
  it.each([
    ['A', 0, 'A', 'jA'],
    ['A2', 0, 'A', 'jA'],
    ['B', 1, 'B', 'jB'],
    ['B1', 1, 'B', 'jB'],
    ['C', 2, 'C', 'jC'],
    ['C1', 2, 'C', 'jC'],
    ['C12', 2, 'C', 'jC'],
    ['D1', 3, 'D1', 'jD1'],
    ['D2', 4, 'D2', 'jD2'],
    ['E', 9, 'E', 'jE'],
    // Under treatment by its rank, so it is drawn, alerted and ordered as treatment everywhere.
    ['E1', 9, 'E', 'jE'],
    ['D', -1, 'unknown', 'empty'],
    ['D3', -1, 'unknown', 'empty'],
    ['要再検', -1, 'unknown', 'empty'],
    ['', -1, 'empty', 'empty'],
  ])('%j ranks %i, is %s, drawn as %s', (judgment, rank, category, cls) => {
    expect(judgmentRank(judgment)).toBe(rank);
    expect(judgmentCategory(judgment)).toBe(category);
    expect(judgmentColorClass(judgment)).toBe(cls);
  });
});

describe('section labels', () => {
  it.each([
    ['大腿骨】Ｔスコア', '骨密度(大腿骨)'],
    ['腰椎】Ｔスコア', '骨密度(腰椎)'],
    ['眼底検査', '眼底'],
    ['血圧脈波検査', '血圧脈波'],
    ['PETーＣＴ', 'PET-CT'],
    ['胸部ＣＴ', '胸部CT'],
    ['頭部ＭＲＩ', '頭部MRI'],
    ['糖代謝系検査', '糖代謝'],
    ['甲状腺超音波検査', '甲状腺超音波'],
    ['婦人科】子宮】細胞診', '細胞診'],
    ['検査系検査', '検査'],
    ['', ''],
  ])('%j is shown as %j', (section, label) => {
    expect(sectionLabel(section)).toBe(label);
  });

  it('has the fifteen default sections', () => {
    expect(DEFAULT_SECTIONS).toHaveLength(15);
    expect(DEFAULT_SECTIONS.map(sectionLabel).slice(0, 3)).toEqual(['頭部MRI', 'PET-CT', '胸部CT']);
  });
});

describe('laboratory table', () => {
  it('has 32 rows of 30 keys', () => {
    expect(LAB_TABLE).toHaveLength(32);
    expect(LAB_KEYS).toHaveLength(30);
  });

  it.each([
    ['hgb', '男', 'male', '13.1–16.3'],
    ['hgb', '女', 'female', '12.1–14.5'],
    ['hgb', '女性', 'female', '12.1–14.5'],
    // Without a sex the key's first row applies.
    ['hgb', '', 'male', '13.1–16.3'],
    ['cre', '', 'male', '1以下'],
    ['cre', '女', 'female', '0.7以下'],
    ['psa', '女', 'male', '—'],
    ['hdl', '男', 'common', '40以上'],
  ] as const)('%s for sex %j uses the %s row (%s)', (key, sex, rowSex, ref) => {
    const row = labRowFor(key, sex);
    expect(row?.sex).toBe(rowSex);
    expect(labRefText(row)).toBe(ref);
  });

  it.each([
    ['hgb', '男', 13.1, false],
    ['hgb', '男', 13.0, true],
    ['hgb', '男', 16.4, true],
    ['hdl', '男', 1000, false],
    ['hdl', '男', 39, true],
    ['crp', '男', -5, false],
    ['crp', '男', 0.31, true],
    ['cea', '男', 1e6, false],
  ] as const)('%s %j %d is out of range: %s', (key, sex, value, out) => {
    expect(isLabOutOfRange(value, labRowFor(key, sex))).toBe(out);
  });

  it('labels sex by one rule', () => {
    expect(['男', '男性', '女', '女性', '', 'M'].map(sexLabel)).toEqual(['男性', '男性', '女性', '女性', '不明', '不明']);
  });
});
