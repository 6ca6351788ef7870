// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { LabKey } from '../dataset';
import { buildCheckupDataset } from '../dataset';
import { withLabs } from '../dataset/fixtures';
import {
  buildFacts,
  buildLabHighlights,
  buildMemberAggregate,
  buildQuestionnaireSummary,
  buildReportDraftInput,
  drinkingWarns,
  smokingWarns,
} from '.';

// Column keys of the synthetic export, with the headers the checkup system writes.
const COLUMNS = [
  ['code', '受診者コード'],
  ['date', '受診日付'],
  ['sex', '性別名称'],
  ['total', '総合判定'],
  ['ct', '【胸部ＣＴ】'],
  ['ctJ', '☆判定'],
  ['ctF', '○所見'],
  ['ctC', '（総合用）コメント'],
  ['us', '【腹部超音波】'],
  ['usJ', '☆判定'],
  ['usF', '○所見'],
  ['liver', '【肝機能検査】'],
  ['liverJ', '☆判定'],
  ['lipid', '【脂質検査】'],
  ['lipidJ', '☆判定'],
  ['mri', '【頭部ＭＲＩ】'],
  ['mriJ', '☆判定'],
  ['mriF', '○所見'],
  ['eye', '【眼底検査】'],
  ['eyeJ', '☆判定'],
  ['eyeF', '○所見'],
  ['sym', '26.自覚症状'],
  ['smoke', '27．喫煙'],
  ['dfreq', '37.飲酒の頻度'],
  ['damt', '飲酒量'],
  ['htn', '高血圧既往'],
  ['day2', '受診日（２日目）'],
  ['course', 'コース画面表示名称'],
  ['sleep', '38.睡眠・休養'],
] as const;
type Key = (typeof COLUMNS)[number][0];
type Visit = Partial<Record<Key, string>> & { labs?: Partial<Record<LabKey, string>> };

function dataset(visits: Visit[]) {
  const table = withLabs(
    { headers: COLUMNS.map(([, h]) => h), rows: visits.map((v) => COLUMNS.map(([k]) => v[k] ?? '')) },
    visits.map((v) => v.labs ?? {}),
  );
  return buildCheckupDataset(table.headers, table.rows);
}

const DS = dataset([
  {
    code: '1', date: '2023/4/1', sex: '男', total: 'B',
    ctJ: 'B', ctF: '結節影\n気管支拡張', usJ: 'D1', usF: '脂肪肝', liverJ: 'C12', lipidJ: 'E',
    mriJ: 'C', mriF: '陳旧性梗塞', eyeJ: 'A', sym: 'めまい', smoke: '喫煙している', dfreq: '毎日', damt: '2合',
    htn: 'あり', sleep: '十分', labs: { ldl: '100', tg: '100' },
  },
  {
    code: '1', date: '2024/4/1', sex: '男', total: 'D2',
    ctJ: 'D2', ctF: '結節影\n\n結節影増大\n結節影\n胸水', ctC: '精密検査を推奨します。', usJ: 'B', liverJ: 'D',
    lipidJ: 'C12', eyeJ: 'D1', eyeF: '網膜出血', sym: '頭痛', dfreq: '時々', htn: 'あり',
    day2: '2024/4/8', course: '人間ドック', labs: { ldl: '112', tg: '200' },
  },
  {
    code: '2', date: '2022/5/1', sex: '男', ctJ: 'A',
    labs: { hgb: '15', hba1c: '5.0', cea: '1', ldl: '100' },
  },
  {
    code: '2', date: '2023/5/1', sex: '男', ctJ: 'C',
    labs: { hgb: '14.5', hba1c: '6.0', k: '2', cea: '2' },
  },
  {
    code: '2', date: '2024/5/1', sex: '男', total: 'D2',
    ctJ: 'E', usJ: 'E1', liverJ: 'D1', lipidJ: 'D2', mriJ: 'A',
    labs: { hgb: '14', hba1c: '＜測定不能', k: '2.3', cea: '3', ldl: '112' },
  },
  { code: '3', date: '2024/6/1', sex: '女', mriJ: 'A', usJ: 'B', liverJ: 'D1', sym: '', labs: { psa: '9' } },
]);

describe('judgments of a member', () => {
  const agg = buildMemberAggregate(DS, '1');

  it('alerts on the latest D2, D1 and treatment judgments, D2 first', () => {
    expect(agg.alerts).toEqual([
      { section: '胸部ＣＴ', label: '胸部CT', judgment: 'D2', snippet: '結節影／結節影増大／結節影' },
      { section: '眼底検査', label: '眼底', judgment: 'D1', snippet: '網膜出血' },
    ]);
    expect(buildMemberAggregate(DS, '2').alerts.map((a) => [a.label, a.judgment])).toEqual([
      ['脂質', 'D2'],
      ['肝機能', 'D1'],
      ['胸部CT', 'E'],
      ['腹部超音波', 'E1'],
    ]);
    expect(agg.cCount).toBe(1);
  });

  it('lays the judgments out over the years, every default section included', () => {
    const { dates, rows } = agg.matrix;
    expect(dates).toEqual(['2023-04-01', '2024-04-01']);
    expect(rows).toHaveLength(17);
    expect(rows[0]).toEqual({ label: '総合判定', section: '__total__', cells: ['B', 'D2'], inDefault: true, isTotal: true });
    expect(rows[1]).toEqual({ label: '頭部MRI', section: '頭部ＭＲＩ', cells: ['C', ''], inDefault: true });
    expect(rows[2]).toEqual({ label: 'PET-CT', section: 'PETーＣＴ', cells: ['', ''], inDefault: true });
    expect(rows[16]).toEqual({ label: '眼底', section: '眼底検査', cells: ['A', 'D1'], inDefault: false });
  });

  it('compares findings and judgments of the examinations both visits have', () => {
    const pick = (list: typeof agg.diff.added) => list.map((e) => [e.label, e.text, e.worse]);
    expect(agg.diff).toMatchObject({ hasPrev: true, lastDate: '2024-04-01', prevDate: '2023-04-01' });
    expect(pick(agg.diff.added)).toEqual([
      ['胸部CT', '判定悪化 B→D2', true],
      ['胸部CT', '結節影増大', false],
      ['胸部CT', '胸水', false],
    ]);
    // Repeated lines are kept once; the head MRI, not done this time, neither continues nor improves.
    expect(pick(agg.diff.continued)).toEqual([['胸部CT', '結節影', false]]);
    expect(pick(agg.diff.improved)).toEqual([
      ['胸部CT', '気管支拡張', false],
      ['腹部超音波', '脂肪肝', false],
      ['腹部超音波', '判定改善 D1→B', false],
    ]);
  });

  it('compares no judgment that is unknown or under treatment', () => {
    const texts = [...agg.diff.added, ...agg.diff.improved].map((e) => e.text);
    // 肝機能 C12→D (D is unknown) and 脂質 E→C12 (treatment) give nothing.
    expect(texts.filter((t) => t.startsWith('判定'))).toEqual(['判定悪化 B→D2', '判定改善 D1→B']);
  });

  it('puts the later section’s worsening first', () => {
    const ds = dataset([
      { code: 'W', date: '2023/1/1', ctJ: 'A', usJ: 'B' },
      { code: 'W', date: '2024/1/1', ctJ: 'C', usJ: 'D1' },
    ]);
    expect(buildMemberAggregate(ds, 'W').diff.added.map((e) => e.text)).toEqual(['判定悪化 B→D1', '判定悪化 A→C']);
  });

  it('has no previous visit to compare with a single visit', () => {
    const one = buildMemberAggregate(DS, '3');
    expect(one.diff).toEqual({ hasPrev: false, lastDate: '2024-06-01', prevDate: null, added: [], continued: [], improved: [] });
    expect(one.monshin.newJikaku).toEqual([]);
    expect(one.facts.smokeTrend).toBe('');
    expect(one.facts.drinkTrend).toBe('');
  });

  it('raises for an unknown code', () => {
    expect(() => buildMemberAggregate(DS, 'X9')).toThrow(new Error('受診者コードが見つかりません: X9'));
  });
});

describe('questionnaire', () => {
  it.each([
    ['喫煙している', true],
    ['喫煙（やめた）', false],
    ['いいえ（喫煙なし）', false],
    ['はい', false],
    ['—', false],
  ])('smoking %j warns: %s', (answer, warns) => {
    expect(smokingWarns(answer)).toBe(warns);
  });

  it.each([
    ['毎日（1合）', true],
    ['週2～3日', true],
    ['週2〜3日', true],
    ['時々（3合以上）', true],
    ['時々（1合）', false],
    ['—', false],
  ])('drinking %j warns: %s', (answer, warns) => {
    expect(drinkingWarns(answer)).toBe(warns);
  });

  it('summarises the latest answers with their defaults', () => {
    expect(buildMemberAggregate(DS, '1').monshin).toEqual({
      kiou: ['高血圧'],
      jikaku: ['頭痛'],
      smoke: '喫煙している',
      drink: '時々',
      smokeWarn: true,
      drinkWarn: false,
      newJikaku: ['頭痛'],
    });
    expect(buildQuestionnaireSummary(DS.members.get('3')!.years)).toMatchObject({
      kiou: ['特記なし'],
      jikaku: ['特になし'],
      smoke: '—',
      drink: '—',
    });
  });

  it('lays the answers out per visit', () => {
    const { dates, rows } = buildMemberAggregate(DS, '1').monshinTimeline;
    expect(dates).toEqual(['2023-04-01', '2024-04-01']);
    expect(rows).toEqual([
      { label: '喫煙', cells: ['喫煙している', '喫煙している'], warnCells: [true, true] },
      { label: '飲酒', cells: ['毎日（2合）', '時々'], warnCells: [true, false] },
      { label: '睡眠・休養', cells: ['十分', '十分'] },
      { label: '運動', cells: ['—', '—'] },
      { label: '生活改善意欲', cells: ['—', '—'] },
      { label: '自覚症状', cells: ['めまい', '頭痛'] },
      { label: '既往歴', cells: ['高血圧', '高血圧'] },
    ]);
  });
});

describe('laboratory values', () => {
  const two = buildMemberAggregate(DS, '2');

  it('shows a row per key with any value, numbers and texts as recorded', () => {
    const rows = two.labsTimeline.rows;
    expect(rows.map((r) => r.key)).toEqual(['hgb', 'ldl', 'hba1c', 'k', 'cea']);
    expect(rows[0]).toMatchObject({ label: '血色素量', unit: 'g/dL', refText: '13.1–16.3', hasRange: true, tumorMarker: false });
    expect(rows[2]!.cells).toEqual([
      { value: 5, display: '5', out: false },
      { value: 6, display: '6', out: true },
      { value: null, raw: '＜測定不能', display: '＜測定不能', out: false },
    ]);
    expect(rows[1]!.cells[1]).toEqual({ value: null, display: '—', out: false });
    expect(rows[4]).toMatchObject({ refText: '—', hasRange: false, tumorMarker: true });
    expect(buildMemberAggregate(DS, '3').labsTimeline).toMatchObject({ hasAny: true, rows: [{ key: 'psa', refText: '—' }] });
    const none = dataset([{ code: 'N', date: '2024/1/1' }]);
    expect(buildMemberAggregate(none, 'N').labsTimeline).toEqual({ dates: ['2024-01-01'], rows: [], hasAny: false });
  });

  it('highlights values out of range and notable steady trends', () => {
    expect(two.facts.labs).toEqual([
      // Three falling values are notable although within the male range.
      { key: 'hgb', label: '血色素量', unit: 'g/dL', latestDisplay: '14', trend: '15→14.5→14', direction: 'down', refText: '13.1–16.3', out: false, tumorMarker: false },
      // A text as the latest value is shown as it stands.
      { key: 'hba1c', label: 'HbA1c', unit: '%', latestDisplay: '＜測定不能', trend: '5→6', direction: 'up', refText: '5.5以下', out: false, tumorMarker: false },
      // 2 → 2.3 is a rise of 15 %, whatever binary division makes of it.
      { key: 'k', label: 'カリウム', unit: 'mmol/L', latestDisplay: '2.3', trend: '2→2.3', direction: 'up', refText: '—', out: false, tumorMarker: false },
      { key: 'cea', label: 'CEA', unit: 'ng/mL', latestDisplay: '3', trend: '1→2→3', direction: 'up', refText: '—', out: false, tumorMarker: true },
    ]);
  });

  it.each([
    [['100', '112'], null],
    [['100', '115'], 'up'],
    [['100', '100'], null],
    [['100', '110', '105'], null],
    [['120', '110', '100'], 'down'],
    [['100'], null],
  ])('LDL %j is highlighted as %s', (values, direction) => {
    const ds = dataset(values.map((ldl, i) => ({ code: 'L', date: `${2020 + i}/1/1`, sex: '男', labs: { ldl } })));
    const highlights = buildLabHighlights(ds.members.get('L')!.years, '男');
    expect(highlights.map((h) => h.direction)).toEqual(direction ? [direction] : []);
  });

  it('highlights a latest value out of range without a trend', () => {
    const visits = DS.members.get('1')!.years;
    // LDL 100 → 112 rises 12 % within range: not shown; TG 100 → 200 is out and notable.
    expect(buildLabHighlights(visits, '男').map((h) => [h.key, h.out, h.direction])).toEqual([['tg', true, 'up']]);
  });
});

describe('facts and report input', () => {
  it('gathers the facts the summary sends', () => {
    expect(buildMemberAggregate(DS, '1').facts).toEqual({
      code: '1',
      sex: '男性',
      span: '2023–2024',
      n: 2,
      traj: '2023年 B → 2024年 D2',
      cCount: 1,
      dCnt: 2,
      dNames: '胸部CT、眼底',
      eNames: '',
      continued: ['胸部CTの結節影'],
      added: ['胸部CTの結節影増大', '胸部CTの胸水'],
      smoke: '喫煙している',
      drink: '時々',
      kiou: ['高血圧'],
      jikaku: ['頭痛'],
      sleep: '十分',
      exercise: '',
      improve: '',
      smokeTrend: '2023年 喫煙している → 2024年 喫煙している',
      drinkTrend: '2023年 毎日（2合） → 2024年 時々',
      labs: [expect.objectContaining({ key: 'tg' })],
    });
    const two = buildMemberAggregate(DS, '2').facts;
    expect([two.traj, two.eNames, two.dNames]).toEqual(['2022年 — → 2023年 — → 2024年 D2', '胸部CT、腹部超音波', '脂質、肝機能']);
    expect(buildFacts(DS.members.get('1')!)).toEqual(buildMemberAggregate(DS, '1').facts);
  });

  it('orders the report items by severity with their change notes and previous material', () => {
    const input = buildReportDraftInput(DS.members.get('1')!);
    expect(input.latestDate).toBe('2024-04-01');
    expect(input.items.map((i) => [i.label, i.judgment, i.material, i.severity, i.dnote])).toEqual([
      ['胸部CT', 'D2', '精密検査を推奨します。', 4, '前回より変化あり'],
      ['眼底', 'D1', '網膜出血', 3, '前回より変化あり'],
      ['脂質', 'C12', '', 2, ''],
      ['腹部超音波', 'B', '', 1, '前回より改善'],
      ['肝機能', 'D', '', -1, ''],
    ]);
    expect(input.items[0]!.prevMaterial).toEqual({ year: '2023', date: '2023-04-01', judgment: 'B', material: '結節影、気管支拡張' });
    expect(input.items[4]!.prevMaterial).toEqual({ year: '2023', date: '2023-04-01', judgment: 'C12', material: '' });
    expect(input.monshin).toEqual({
      smoke: '喫煙している',
      drink: '時々',
      smokeTrend: '2023年 喫煙している → 2024年 喫煙している',
      drinkTrend: '2023年 毎日（2合） → 2024年 時々',
      sleep: '十分',
      exercise: '',
      improve: '',
      kiou: ['高血圧'],
      jikaku: ['頭痛'],
    });
    expect(input.labs.map((l) => l.key)).toEqual(['tg']);
  });

  it('ranks treatment between D1 and C and leaves out a bare A', () => {
    const items = buildReportDraftInput(DS.members.get('2')!).items;
    expect(items.map((i) => [i.judgment, i.severity])).toEqual([
      ['D2', 4],
      ['D1', 3],
      ['E', 2.5],
      ['E1', 2.5],
    ]);
    // C → E: treatment takes no part in the comparison.
    expect(items[2]!.dnote).toBe('');
  });

  it('gives a single visit two items for A, B and D1, without notes, previous material or questionnaire', () => {
    const input = buildReportDraftInput(DS.members.get('3')!);
    expect(input.items.map((i) => [i.judgment, i.dnote, i.prevMaterial])).toEqual([
      ['D1', '', null],
      ['B', '', null],
    ]);
    expect(input.monshin).toBeNull();
  });
});
