// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CheckupFacts, ReportDraftInput, ReportItem } from '../member';
import { buildCheckupDataset } from '../dataset';
import { csvTable } from '../dataset/fixtures';
import { buildMemberAggregate, buildReportDraftInput } from '../member';
import { judgmentGuidance, renderLocalReportDraft, renderLocalSummary } from '.';

const FACTS: CheckupFacts = {
  code: '1024',
  sex: '男性',
  span: '2022–2024',
  n: 3,
  traj: '2022年 B → 2023年 C → 2024年 D2',
  cCount: 1,
  dCnt: 2,
  dNames: '胸部CT、眼底',
  eNames: '脂質',
  continued: ['胸部CTの結節影', '腹部超音波の肝嚢胞'],
  added: ['胸部CTの胸水'],
  smoke: '喫煙している',
  drink: '毎日（2合）',
  kiou: ['高血圧', '糖尿病'],
  jikaku: ['頭痛'],
  sleep: '',
  exercise: '',
  improve: '',
  smokeTrend: '',
  drinkTrend: '',
  labs: [],
};

const CLOSING = [
  '引き続き健康管理にお努めいただき、定期的な健診をお受けください。',
  '結果のご説明をご希望の場合は、結果説明（予約制）をご利用ください。',
];

const item = (judgment: string, label: string, material = '', dnote: ReportItem['dnote'] = ''): ReportItem => ({
  section: label,
  label,
  judgment,
  material,
  severity: 0,
  dnote,
  prevMaterial: null,
});
const draftOf = (items: ReportItem[]): ReportDraftInput => ({ latestDate: '2024-04-01', items, monshin: null, labs: [] });

describe('local summary', () => {
  it('writes the four lines', () => {
    expect(renderLocalSummary(FACTS).split('\n')).toEqual([
      '男性・受診者1024さんの 2022–2024（計3回）の健診記録を整理しました。',
      '総合判定は 2022年 B → 2023年 C → 2024年 D2 と推移しています。直近で要精密・要受診が 2件あります（胸部CT、眼底）。治療中(E)の項目（脂質）があります。',
      '継続観察：胸部CTの結節影、腹部超音波の肝嚢胞 など。新規記載：胸部CTの胸水。',
      '問診では、喫煙「喫煙している」・飲酒「毎日（2合）」。既往 高血圧・糖尿病、直近の自覚症状 頭痛。',
    ]);
  });

  it('says there is nothing to act on, and leaves the changes line empty without changes', () => {
    const text = renderLocalSummary({ ...FACTS, dCnt: 0, dNames: '', eNames: '', cCount: 3, continued: [], added: [], kiou: [] });
    const lines = text.split('\n');
    expect(lines).toHaveLength(4);
    expect(lines[1]).toBe(
      '総合判定は 2022年 B → 2023年 C → 2024年 D2 と推移しています。直近では要精密・要受診はなく、経過観察(C)が3件継続しています。',
    );
    expect(lines[2]).toBe('');
    expect(lines[3]).toBe('問診では、喫煙「喫煙している」・飲酒「毎日（2合）」。既往 特記なし、直近の自覚症状 頭痛。');
  });

  it('writes only new entries when nothing continues', () => {
    expect(renderLocalSummary({ ...FACTS, continued: [] }).split('\n')[2]).toBe('新規記載：胸部CTの胸水。');
  });
});

describe('judgment guidance', () => {
  it.each([
    ['D2', '要精密検査の判定です。専門の医療機関の受診をお勧めします。'],
    ['D1', '医療機関での受診をお勧めします。'],
    ['E', '治療中の項目です。引き続き主治医の指示に従ってください。'],
    ['C12', '経過観察です。定期的な検査で経過をご確認ください。'],
    ['B', '軽度の所見で、日常生活に支障はありません。'],
    ['A', ''],
    ['D3', ''],
    ['', ''],
  ])('%j: %j', (judgment, sentence) => {
    expect(judgmentGuidance(judgment)).toBe(sentence);
  });
});

describe('local report draft', () => {
  it('writes the D, C and E blocks in that order', () => {
    const text = renderLocalReportDraft(
      draftOf([
        item('D2', '胸部CT', '右肺に結節影', '前回より変化あり'),
        item('D1', '眼底'),
        item('C12', '脂質', 'LDLコレステロール高値', '前回より改善'),
        item('E', '糖代謝', '糖尿病治療中'),
      ]),
    );
    expect(text).toBe(
      [
        '今回（2024-04-01）の検査結果について、各検査の所見を整理いたします。',
        '',
        '【要精密検査・要受診の項目】',
        '・胸部CT：右肺に結節影。要精密検査の判定です。専門の医療機関の受診をお勧めします。（前回より変化あり）',
        '・眼底：医療機関での受診をお勧めします。',
        '',
        '【経過観察の項目】',
        '・脂質：LDLコレステロール高値。経過観察です。定期的な検査で経過をご確認ください。',
        '',
        '【治療中の項目】',
        '・糖代謝：治療中の項目です。引き続き主治医の指示に従ってください。',
        '',
        ...CLOSING,
      ].join('\n'),
    );
  });

  it('writes only the opening and closing lines for A and B items', () => {
    const text = renderLocalReportDraft(draftOf([item('A', '身体計測', '特記なし'), item('B', '肝機能', '軽度上昇')]));
    expect(text).toBe(['今回（2024-04-01）の検査結果について、各検査の所見を整理いたします。', '', ...CLOSING].join('\n'));
  });

  it('lists a judgment outside the scale with its text, and ends a comment with one full stop', () => {
    const text = renderLocalReportDraft(draftOf([item('D1', '胸部CT', '精密検査を推奨します。'), item('D3', '腹部超音波', '肝腫瘤')]));
    expect(text.split('\n').slice(2, 8)).toEqual([
      '【要精密検査・要受診の項目】',
      '・胸部CT：精密検査を推奨します。医療機関での受診をお勧めします。',
      '',
      '【その他の判定の項目】',
      '・腹部超音波：肝腫瘤。判定は「D3」です。',
      '',
    ]);
  });

  it('is written from a member of an export', () => {
    const table = csvTable(`受診者コード,受診日付,性別名称,総合判定,【胸部ＣＴ】,☆判定,○所見,【眼底検査】,☆判定,○所見
9,2023/4/1,女,B,,B,結節影,,A,
9,2024/4/1,女,D2,,D2,"結節影
結節影増大",,E1,`);
    const ds = buildCheckupDataset(table.headers, table.rows);
    expect(renderLocalReportDraft(buildReportDraftInput(ds.members.get('9')!))).toBe(
      [
        '今回（2024-04-01）の検査結果について、各検査の所見を整理いたします。',
        '',
        '【要精密検査・要受診の項目】',
        '・胸部CT：結節影、結節影増大。要精密検査の判定です。専門の医療機関の受診をお勧めします。（前回より変化あり）',
        '',
        '【治療中の項目】',
        '・眼底：治療中の項目です。引き続き主治医の指示に従ってください。',
        '',
        ...CLOSING,
      ].join('\n'),
    );
    expect(renderLocalSummary(buildMemberAggregate(ds, '9').facts).split('\n')).toEqual([
      '女性・受診者9さんの 2023–2024（計2回）の健診記録を整理しました。',
      '総合判定は 2023年 B → 2024年 D2 と推移しています。直近で要精密・要受診が 1件あります（胸部CT）。治療中(E)の項目（眼底）があります。',
      '継続観察：胸部CTの結節影 など。新規記載：胸部CTの結節影増大。',
      '問診では、喫煙「—」・飲酒「—」。既往 特記なし、直近の自覚症状 特になし。',
    ]);
  });
});
