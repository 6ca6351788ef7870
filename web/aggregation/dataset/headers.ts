// The header row of the export: named columns, section markers with their judgment, findings
// and comment columns, past-history and symptom columns, and the check of the laboratory columns.
import type { CheckupColumnMap, LabColumnMismatch, SectionColumn } from './records';
import { LAB_KEYS } from './tables';

const NAMED = {
  code: '受診者コード',
  date: '受診日付',
  sex: '性別名称',
  sougou: '総合判定',
  sougouComment: '総合コメント',
  smoke: '27．喫煙',
  drinkFreq: '37.飲酒の頻度',
  drinkAmt: '飲酒量',
  sleep: '38.睡眠・休養',
  exercise: '29.1回30分以上の軽く汗をかく運動を週2日以上、1年以上実施している。',
  improve: '39.生活習慣の改善',
  day2: '受診日（２日目）',
  course: 'コース画面表示名称',
  courseKubun: '健診区分名称',
} as const;

export const KIOU_SUFFIX = '既往';
const JIKAKU_HEADER = '26.自覚症状';

function stripSuffix(text: string, suffix: string): string {
  return text.endsWith(suffix) ? text.slice(0, -suffix.length) : text;
}

/** Header texts are compared as they stand, without normalisation. */
export function parseCheckupHeaders(headers: readonly string[]): CheckupColumnMap {
  const judg: SectionColumn[] = [];
  const shoken: SectionColumn[] = [];
  const sougouComments: SectionColumn[] = [];
  let current: string | null = null;
  let lastJudgment: string | null = null;
  const judged = new Set<string>();

  headers.forEach((header, col) => {
    if (header.startsWith('【')) {
      current = stripSuffix(header.slice(1), '】');
    } else if (header.startsWith('☆')) {
      const section: string =
        current !== null && !judged.has(current) ? current : stripSuffix(stripSuffix(header.slice(1), '判定'), '所見');
      if (current !== null) judged.add(current);
      judg.push({ col, section });
      lastJudgment = section;
    } else if (header.startsWith('○')) {
      if (current !== null) shoken.push({ col, section: current });
    } else if (header.startsWith('（総合用）')) {
      const section = lastJudgment ?? current;
      if (section !== null) sougouComments.push({ col, section });
    }
  });

  const named = Object.fromEntries(
    Object.entries(NAMED).map(([field, text]) => [field, headers.indexOf(text)]),
  ) as Record<keyof typeof NAMED, number>;
  const kiou: number[] = [];
  const jikaku: number[] = [];
  headers.forEach((header, col) => {
    if (header.endsWith(KIOU_SUFFIX)) kiou.push(col);
    if (header === JIKAKU_HEADER) jikaku.push(col);
  });
  return { ...named, kiou, jikaku, judg, shoken, sougouComments };
}

// The laboratory values sit at fixed positions; an export laid out differently would otherwise
// put, say, a creatinine under the uric-acid name. A header matches when, with width, case,
// blanks and separators ignored, it holds the table's name (or one of its bracketed parts, as
// "AST" or "GOT" for "AST(GOT)"), or is itself a part of that name ("血色素" for "血色素量").
const SEPARATORS = /[\s\-‐‑‒–—―−ー－・()（）[\]［］]/g;
const squash = (text: string) => text.normalize('NFKC').toLowerCase().replace(SEPARATORS, '');

function labHeaderMatches(name: string, header: string): boolean {
  const h = squash(header);
  if (h === '') return false;
  const whole = squash(name);
  if (h.includes(whole) || (h.length >= 2 && whole.includes(h))) return true;
  const parts = name.split(/[()（）]/).map(squash).filter((part) => part.length >= 2);
  return parts.some((part) => h.includes(part));
}

/** The laboratory columns whose header is not the value the table expects there. */
export function checkLabColumns(headers: readonly string[]): LabColumnMismatch[] {
  const out: LabColumnMismatch[] = [];
  for (const row of LAB_KEYS) {
    const header = headers[row.col - 1];
    if (header === undefined || !labHeaderMatches(row.name, header)) {
      out.push({ key: row.key, name: row.name, col: row.col, header: header ?? null });
    }
  }
  return out;
}

/** The one warning shown when a file loads with mismatched laboratory columns; empty without. */
export function labMismatchWarning(mismatches: readonly LabColumnMismatch[]): string {
  if (mismatches.length === 0) return '';
  const items = mismatches.map((m) => `${m.name}（${m.col}列目）`).join('、');
  return `検査値の列見出しが想定と異なるため、次の項目は読み込んでいません：${items}`;
}
