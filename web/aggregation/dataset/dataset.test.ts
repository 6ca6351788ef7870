import { describe, expect, it, vi } from 'vitest';
import {
  buildCheckupDataset,
  createDatasetBuilder,
  finishDatasetAsync,
  checkLabColumns,
  cleanCheckupText,
  dateHeadParts,
  parseLabCell,
  filterByPeriod,
  memberSummaries,
  normalizeCheckupDate,
  parseCheckupHeaders,
  parseYearInput,
  selectMemberCodes,
  type CheckupMember,
} from '.';
import { normalizedCheckupText } from './text';
import { csvTable, withLabs } from './fixtures';

// The page's road: rows added as they stream in (a few at a time), the members built in slices.
async function buildInSlices(headers: readonly string[], rows: readonly (readonly string[])[]) {
  const builder = createDatasetBuilder(headers);
  for (let from = 0; from < rows.length; from += 3) builder.add(rows.slice(from, from + 3));
  return finishDatasetAsync(builder);
}

const member = (ds: ReturnType<typeof buildCheckupDataset>, code: string) => {
  const m = ds.members.get(code);
  if (!m) throw new Error(`no member ${code}`);
  return m;
};

// A member's visits are read when first asked for, through a getter that a deep comparison
// does not see: members are compared by their fields.
const fieldsOf = (m: CheckupMember) => ({ code: m.code, sex: m.sex, years: m.years });
const fieldsOfAll = (ds: ReturnType<typeof buildCheckupDataset>) => ({ sections: ds.sections, members: [...ds.members.values()].map(fieldsOf) });

describe('header analysis', () => {
  it('assigns judgment, findings and comment columns to their sections', () => {
    const map = parseCheckupHeaders([
      '受診者コード',
      '【胸部ＣＴ】',
      '☆判定',
      '○所見',
      '○所見',
      '（総合用）コメント',
      '☆骨量判定',
    ]);
    expect(map.judg).toEqual([
      { col: 2, section: '胸部ＣＴ' },
      { col: 6, section: '骨量' },
    ]);
    expect(map.shoken).toEqual([
      { col: 3, section: '胸部ＣＴ' },
      { col: 4, section: '胸部ＣＴ' },
    ]);
    expect(map.sougouComments).toEqual([{ col: 5, section: '胸部ＣＴ' }]);
    expect(map.code).toBe(0);
    expect(map.date).toBe(-1);
  });

  it('ignores section columns that have no section, and keeps a bracket inside the name', () => {
    const map = parseCheckupHeaders([
      '○所見',
      '（総合用）コメント',
      '☆血圧所見判定',
      '【大腿骨】Ｔスコア',
      '（総合用）コメント',
      '☆判定',
      '【眼底検査】',
      '○所見',
    ]);
    expect(map.judg).toEqual([
      { col: 2, section: '血圧' },
      { col: 5, section: '大腿骨】Ｔスコア' },
    ]);
    // A comment before the section's own judgment goes to the last judgment section seen.
    expect(map.sougouComments).toEqual([{ col: 4, section: '血圧' }]);
    expect(map.shoken).toEqual([{ col: 7, section: '眼底検査' }]);
  });

  it('finds named columns only by their exact header, and every past-history and symptom column', () => {
    const map = parseCheckupHeaders(['受診者コード ', '27.喫煙', '27．喫煙', '26.自覚症状', '肝疾患既往', '26.自覚症状', '既往歴']);
    expect(map.code).toBe(-1);
    expect(map.smoke).toBe(2);
    expect(map.jikaku).toEqual([3, 5]);
    expect(map.kiou).toEqual([4]);
  });
});

describe('text cleaning and dates', () => {
  it.each([
    [undefined, ''],
    ['  a_x000D_b_X000d_c ', 'a\nb\nc'],
    ['a\r\nb\rc', 'a\nb\nc'],
    ['\u3000全角\u3000空白\u3000', '全角 空白'],
    // Most cells need only trimming; every one of these must still get the whole cleaning.
    ['\tA \n', 'A'],
    ['a_x000d_b', 'a\nb'],
    ['a\r', 'a'],
  ])('cleans %j', (input, expected) => {
    expect(cleanCheckupText(input)).toBe(expected);
  });

  it.each([
    ['A', 'A'],
    [' C12 ', 'C12'],
    ['Ｃ１２', 'C12'],
    ['ｶ\u3000', 'カ'],
    ['', ''],
  ])('normalises the judgment %j', (input, expected) => {
    expect(normalizedCheckupText(input)).toBe(expected);
  });

  it.each([
    ['12.5', { value: 12.5 }],
    [' +7 ', { value: 7 }],
    ['1,234', { value: 1234 }],
    ['１，２３４．５', { value: 1234.5 }],
    ['', { value: null }],
    ['\u3000', { value: null }],
    [',', { value: null }],
    ['<0.1', { value: null, raw: '<0.1' }],
    ['１２Ａ', { value: null, raw: '１２Ａ' }],
  ])('reads the laboratory cell %j', (input, expected) => {
    expect(parseLabCell(input)).toEqual(expected);
  });

  it.each([
    ['2024/1/5', '2024-01-05'],
    ['2024年1月5日', '2024-01-05'],
    [' 2023-11-20 ', '2023-11-20'],
    ['20240105', '20240105'],
    ['令和6年1月5日', '令和6年1月5日'],
    ['', ''],
  ])('normalises the date %j', (input, expected) => {
    expect(normalizeCheckupDate(input)).toBe(expected);
  });

  it.each([
    ['2024-01-05', ['2024', '01-05']],
    ['20240105', ['2024', '01-05']],
    ['2024', ['2024', '']],
    ['令和6年1月5日', ['令和6年', '月5日']],
  ])('heads the date %j as year over month and day', (date, parts) => {
    expect(dateHeadParts(date)).toEqual(parts);
  });
});

const BASIC = csvTable(`受診者コード,受診日付,性別名称,総合判定,総合コメント,【胸部ＣＴ】,☆判定,○所見,○所見,（総合用）コメント,肝疾患既往,高血圧既往,26.自覚症状,26.自覚症状,コース画面表示名称,健診区分名称,受診日（２日目）
20,2025/03/01,男,Ｃ１２,"総合_x000D_コメント",,Ｃ１２,結節影,"気腫性
変化",経過観察を推奨,あり,,頭痛,,人間ドック,一般健診,2025/03/08
A1,2024/1/5,女,A,,,A,,,,,,,,,一般健診,
20,2023-11-20,男,B,,,B,結節影,,,済,○,,めまい,,,
,2024/1/1,男,A,,,,,,,,,,,,,
3,2024/6/1,,A,,,,,,,,,,,,,
007,2024/6/1,男,A,,,,,,,,,,,,,
20,2024/1/5,男,D2,,,D2,,,,,,,,,,`);

describe('rows into members', () => {
  const ds = buildCheckupDataset(BASIC.headers, BASIC.rows);

  it('lists integer codes ascending first, then the others in order of appearance', () => {
    expect([...ds.members.keys()]).toEqual(['3', '20', 'A1', '007']);
    expect(ds.sections).toHaveLength(15);
  });

  it('sorts a member’s visits by date and keeps each visit’s own cells', () => {
    const m = member(ds, '20');
    expect(m.years.map((v) => v.date)).toEqual(['2023-11-20', '2024-01-05', '2025-03-01']);
    expect(m.sex).toBe('男');
    const latest = m.years[2]!;
    expect(latest.sougou).toBe('C12');
    expect(latest.judg.get('胸部ＣＴ')).toBe('C12');
    expect(latest.shoken.get('胸部ＣＴ')).toBe('結節影\n気腫性\n変化');
    expect(latest.sougouComments.get('胸部ＣＴ')).toBe('経過観察を推奨');
    expect(latest.comment).toBe('総合\nコメント');
    expect(latest.kiou).toEqual(['肝疾患']);
    expect(latest.jikaku).toEqual(['頭痛']);
    expect(latest.course).toBe('人間ドック');
    expect(latest.day2).toBe('2025/03/08');
    const first = m.years[0]!;
    expect(first.kiou).toEqual(['肝疾患', '高血圧']);
    expect(first.jikaku).toEqual(['めまい']);
    expect(first.comment).toBeNull();
    expect(first.judg.has('骨量')).toBe(false);
    expect(member(ds, 'A1').years[0]!.course).toBe('一般健診');
  });

  it('reads a file without a code column as no members', () => {
    const table = csvTable('受診日付,性別名称\n2024/1/1,男');
    expect(buildCheckupDataset(table.headers, table.rows).members.size).toBe(0);
  });

  it('keeps codes that are also names of object properties as plain codes', () => {
    const table = csvTable('受診者コード,受診日付\n__proto__,2024/1/1\nconstructor,2024/1/1\n__proto__,2023/1/1');
    const d = buildCheckupDataset(table.headers, table.rows);
    expect([...d.members.keys()]).toEqual(['__proto__', 'constructor']);
    expect(member(d, '__proto__').years).toHaveLength(2);
    expect(selectMemberCodes(d, 'constructor')).toEqual(['constructor']);
  });

  it('orders codes at and beyond the integer limit as other codes', () => {
    const table = csvTable('受診者コード\n4294967295\n4294967294\n0\n-1\n1.5');
    const d = buildCheckupDataset(table.headers, table.rows);
    expect([...d.members.keys()]).toEqual(['0', '4294967294', '4294967295', '-1', '1.5']);
  });

  // Codes already in the dataset's order are taken as they come; any other order is sorted.
  it.each([
    [['1', '2', '10', 'X', 'B'], ['1', '2', '10', 'X', 'B']],
    [['10', '2', '1'], ['1', '2', '10']],
    [['1', 'X', '2'], ['1', '2', 'X']],
    [['X', '1', '1', '07', '3'], ['1', '3', 'X', '07']],
  ])('orders the codes %j as %j', (codes, order) => {
    const table = csvTable(['受診者コード,受診日付', ...codes.map((code) => `${code},2024/1/1`)].join('\n'));
    expect([...buildCheckupDataset(table.headers, table.rows).members.keys()]).toEqual(order);
  });

  it('builds the same dataset in slices', async () => {
    const again = await buildInSlices(BASIC.headers, BASIC.rows);
    expect(fieldsOfAll(again)).toEqual(fieldsOfAll(ds));
  });

  it('gives the page its turn while it builds the members, not only while it reads the rows', async () => {
    // Few rows (one read slice) but many members: a clock that runs fast makes every check yield.
    const table = csvTable(['受診者コード,受診日付,性別名称', ...Array.from({ length: 150 }, (_, i) => `${i},2025/01/01,男`)].join('\n'));
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 20));
    const timeout = vi.spyOn(globalThis, 'setTimeout');
    try {
      const built = await buildInSlices(table.headers, table.rows);
      const plain = buildCheckupDataset(table.headers, table.rows);
      expect(fieldsOfAll(built)).toEqual(fieldsOfAll(plain));
      // The member list worked out meanwhile is the one a query would work out itself.
      expect(memberSummaries(built)).toEqual(memberSummaries(plain));
      expect(memberSummaries(built)).toHaveLength(150);
      // One yield per 50 members.
      expect(timeout.mock.calls.length).toBeGreaterThanOrEqual(3);
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe('questionnaire answers', () => {
  const table = csvTable(`受診者コード,受診日付,27．喫煙,37.飲酒の頻度,飲酒量,38.睡眠・休養,29.1回30分以上の軽く汗をかく運動を週2日以上、1年以上実施している。,39.生活習慣の改善
K,2024/1/1,,,2合,,,
K,2022/1/1,はい,毎日,,十分,いいえ,改善するつもりはない
K,2023/1/1,,時々,1合,,はい,`);
  const m = member(buildCheckupDataset(table.headers, table.rows), 'K');

  it('carries the latest earlier answer forward as the effective one', () => {
    expect(m.years.map((v) => [v.smoke, v.smoke_eff])).toEqual([
      ['はい', 'はい'],
      [null, 'はい'],
      [null, 'はい'],
    ]);
    expect(m.years.map((v) => v.exercise_eff)).toEqual(['いいえ', 'はい', 'はい']);
    expect(m.years.map((v) => v.sleep_eff)).toEqual(['十分', '十分', '十分']);
    expect(m.years.map((v) => v.improve)).toEqual(['改善するつもりはない', null, null]);
  });

  it('combines drinking frequency and amount', () => {
    expect(m.years.map((v) => v.drink_eff)).toEqual(['毎日', '時々（1合）', '2合']);
    expect(m.years[2]!.dfreq).toBeNull();
    expect(m.years[2]!.damt).toBe('2合');
  });

  // The answers are carried as the rows come while they come in date order; a row out of order
  // must give the same member as the rows in order (equal dates keep file order).
  const head = '受診者コード,受診日付,性別名称,27．喫煙,37.飲酒の頻度,飲酒量';
  const visits = ['S,2022/1/1,女,はい,,', 'S,2023/1/1,男,,毎日,', 'S,2023/1/1,男性,いいえ,,1合', 'S,2024/1/1,不明,,,'];
  it.each([
    ['in order', [0, 1, 2, 3]],
    ['newest first', [3, 2, 1, 0]],
    ['the oldest last', [1, 2, 3, 0]],
    ['one late row', [0, 1, 3, 2]],
  ])('gives the same member with its rows %s', (_, order) => {
    const read = (rows: number[]) => member(buildCheckupDataset(...tableOf(rows)), 'S');
    const tableOf = (rows: number[]) => {
      const t = csvTable([head, ...rows.map((i) => visits[i]!)].join('\n'));
      return [t.headers, t.rows] as const;
    };
    const got = read(order);
    const dateRank = [0, 1, 1, 2];
    expect(fieldsOf(got)).toEqual(fieldsOf(read([...order].sort((a, b) => dateRank[a]! - dateRank[b]!))));
    expect(got.sex).toBe('女');
    expect(got.years.map((v) => [v.smoke_eff, v.drink_eff])).toEqual(
      order.indexOf(1) < order.indexOf(2)
        ? [['はい', null], ['はい', '毎日'], ['いいえ', '1合'], ['いいえ', '1合']]
        : [['はい', null], ['いいえ', '1合'], ['いいえ', '毎日'], ['いいえ', '毎日']],
    );
  });
});

describe('laboratory values', () => {
  const base = csvTable('受診者コード,受診日付,性別名称\nL,2024/1/1,男\nL,2025/1/1,男');

  it.each([
    ['1,234', 1234, undefined],
    ['１２．５', 12.5, undefined],
    ['-0.3', -0.3, undefined],
    ['＜0.5', null, '＜0.5'],
    ['1e3', null, '1e3'],
    ['.5', null, '.5'],
    ['9'.repeat(400), null, '9'.repeat(400)],
    ['\u3000', null, undefined],
    [',', null, undefined],
  ])('reads the cell %j', (cell, value, raw) => {
    const t = withLabs(base, [{ hgb: cell }]);
    const visit = member(buildCheckupDataset(t.headers, t.rows), 'L').years[0]!;
    expect(visit.labs.hgb).toBe(value);
    expect(visit.labsRaw?.hgb).toBe(raw);
    if (raw === undefined) expect(visit.labsRaw).toBeUndefined();
  });

  it('has every key on every visit, null where the cell is empty or the row too short', () => {
    const t = withLabs(base, [{ wbc: '5600' }]);
    t.rows[1] = t.rows[1]!.slice(0, 3);
    const [first, second] = member(buildCheckupDataset(t.headers, t.rows), 'L').years;
    expect(Object.keys(first!.labs)).toHaveLength(30);
    expect(first!.labs.wbc).toBe(5600);
    expect(first!.labs.psa).toBeNull();
    expect(Object.values(second!.labs).every((v) => v === null)).toBe(true);
  });

  it('accepts the usual header spellings of the laboratory columns', () => {
    const spelled: Record<string, string> = {
      ast: 'ＡＳＴ（ＧＯＴ）',
      alt: 'GPT',
      ggt: 'γ－ＧＴＰ',
      hgb: '血色素',
      nonhdl: 'Non－HDL コレステロール',
      hba1c: 'HbA1c(NGSP)',
      crp: 'CRP',
    };
    const t = withLabs(base, [], (key, name) => spelled[key] ?? name);
    expect(checkLabColumns(t.headers)).toEqual([]);
  });

  it('reads a laboratory column whose header is something else as missing', () => {
    const t = withLabs(base, [{ ua: '6.1', cre: '0.9' }], (key, name) => (key === 'ua' ? 'クレアチニン' : name));
    expect(checkLabColumns(t.headers)).toEqual([{ key: 'ua', name: '尿酸', col: 135, header: 'クレアチニン' }]);
    const visit = member(buildCheckupDataset(t.headers, t.rows), 'L').years[0]!;
    expect(visit.labs.ua).toBeNull();
    expect(visit.labsRaw).toBeUndefined();
    expect(visit.labs.cre).toBe(0.9);
  });

  it('reads every laboratory value as missing in an export without those columns', () => {
    expect(checkLabColumns(base.headers)).toHaveLength(30);
    expect(checkLabColumns(base.headers)[0]).toEqual({ key: 'wbc', name: '白血球数', col: 72, header: null });
  });
});

describe('queries', () => {
  const table = csvTable(`受診者コード,受診日付,性別名称
D,2023/5/1,男
E,2024/5/1,女性
D,2024/6/1,男
F,2022/1/1,
G,不明,男性`);
  const ds = buildCheckupDataset(table.headers, table.rows);

  it.each([
    ['', ['D', 'E', 'F', 'G']],
    [' * ', ['D', 'E', 'F', 'G']],
    ['D, E、X', ['D', 'E']],
    ['E\nD\tD', ['E', 'D']],
    ['X', ['D', 'E', 'F', 'G']],
    ['X Y', ['D', 'E', 'F', 'G']],
  ])('the code filter %j selects %j', (filter, codes) => {
    expect(selectMemberCodes(ds, filter)).toEqual(codes);
  });

  it('keeps only the visits of the period and drops members left without one', () => {
    const only2024 = filterByPeriod(ds, 2024, 2024);
    expect([...only2024.members.keys()]).toEqual(['D', 'E', 'G']);
    expect(member(only2024, 'D').years.map((v) => v.date)).toEqual(['2024-06-01']);
    // A date without a year cannot be placed and stays.
    expect(member(only2024, 'G').years.map((v) => v.date)).toEqual(['不明']);
    expect([...filterByPeriod(ds, null, 2022).members.keys()]).toEqual(['F', 'G']);
    expect(filterByPeriod(ds, null, null)).toBe(ds);
    expect(filterByPeriod(ds, 2024, 2024).sections).toBe(ds.sections);
    // The list of the narrowed dataset counts only the visits kept; the sex is the member's own.
    expect(memberSummaries(only2024)).toEqual([
      { code: 'D', sex: '男性', visitCount: 1, span: '2024–2024' },
      { code: 'E', sex: '女性', visitCount: 1, span: '2024–2024' },
      { code: 'G', sex: '男性', visitCount: 1, span: '不明–不明' },
    ]);
  });

  it.each([
    ['2023', 2023],
    [' 2023年 ', 2023],
    ['', null],
    ['年2023', null],
    ['-5', -5],
  ])('reads the year input %j', (text, year) => {
    expect(parseYearInput(text)).toBe(year);
  });

  it('summarises members with one rule for sex', () => {
    expect(memberSummaries(ds)).toEqual([
      { code: 'D', sex: '男性', visitCount: 2, span: '2023–2024' },
      { code: 'E', sex: '女性', visitCount: 1, span: '2024–2024' },
      { code: 'F', sex: '不明', visitCount: 1, span: '2022–2022' },
      { code: 'G', sex: '男性', visitCount: 1, span: '不明–不明' },
    ]);
  });
});
