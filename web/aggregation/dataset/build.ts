// Rows of the export → members with their visits: one record per row, grouped by examinee code,
// visits sorted by date, questionnaire answers carried forward.
import { KIOU_SUFFIX, checkLabColumns, parseCheckupHeaders } from './headers';
import { memberSummary, rememberMemberSummaries } from './queries';
import type { CheckupColumnMap, CheckupDataset, CheckupMember, CheckupVisit, LabKey, MemberSummary, SectionColumn } from './records';
import { DEFAULT_SECTIONS, LAB_KEYS } from './tables';
import { cleanCheckupText, normalizeCheckupDate, normalizedCheckupText, orNull, parseLabCell } from './text';

/** One row read, before grouping. */
interface RowRecord {
  code: string;
  date: string;
  sex: string;
  sougou: string;
  judg: Map<string, string>;
  shoken: Map<string, string>;
  sougouComments: Map<string, string>;
  comment: string;
  smoke: string;
  dfreq: string;
  damt: string;
  sleep: string;
  exercise: string;
  improve: string;
  labs: Record<LabKey, number | null>;
  labsRaw: Partial<Record<LabKey, string>> | undefined;
  jikaku: string[];
  kiou: string[];
  day2: string;
  course: string;
}

const cellAt = (row: readonly string[], col: number): string => (col >= 0 ? (row[col] ?? '') : '');
const cleanAt = (row: readonly string[], col: number): string => cleanCheckupText(cellAt(row, col));

function appendSectionTexts(row: readonly string[], columns: readonly SectionColumn[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const { col, section } of columns) {
    const text = cleanAt(row, col);
    if (text === '') continue;
    const before = out.get(section);
    out.set(section, before === undefined ? text : `${before}\n${text}`);
  }
  return out;
}

/** What reading one row needs, worked out once from the header row. */
interface RowPlan {
  columns: CheckupColumnMap;
  /** Past-history columns with their cleaned item names (headers without "既往"). */
  kiou: { col: number; name: string }[];
  /** Each laboratory key's 0-based column, or −1 where the header did not match. */
  labs: { key: LabKey; col: number }[];
  /** Every laboratory key with no value, in table order: each visit's values start as a copy. */
  noLabs: Readonly<Record<LabKey, number | null>>;
}

function planRows(headers: readonly string[]): RowPlan {
  const columns = parseCheckupHeaders(headers);
  const mismatched = new Set(checkLabColumns(headers).map((m) => m.key));
  return {
    columns,
    kiou: columns.kiou.map((col) => ({ col, name: cleanCheckupText(headers[col]!.slice(0, -KIOU_SUFFIX.length)) })),
    labs: LAB_KEYS.map((row) => ({ key: row.key, col: mismatched.has(row.key) ? -1 : row.col - 1 })),
    noLabs: Object.fromEntries(LAB_KEYS.map((row) => [row.key, null])) as Record<LabKey, null>,
  };
}

function readRow(plan: RowPlan, row: readonly string[]): RowRecord | null {
  const c = plan.columns;
  const code = cleanAt(row, c.code);
  if (code === '') return null;

  const judg = new Map<string, string>();
  for (const { col, section } of c.judg) {
    const value = normalizedCheckupText(cellAt(row, col));
    if (value !== '') judg.set(section, value);
  }

  const kiou: string[] = [];
  for (const { col, name } of plan.kiou) {
    if (name !== '' && cleanAt(row, col) !== '' && !kiou.includes(name)) kiou.push(name);
  }
  const jikaku: string[] = [];
  for (const col of c.jikaku) {
    const text = cleanAt(row, col);
    if (text !== '') jikaku.push(text);
  }

  // Every key at once as a copy, then only the cells that hold something, parsed: most are empty.
  const labs: Record<LabKey, number | null> = { ...plan.noLabs };
  let labsRaw: Partial<Record<LabKey, string>> | undefined;
  for (const { key, col } of plan.labs) {
    const cell = cellAt(row, col);
    if (cell === '') continue;
    const parsed = parseLabCell(cell);
    labs[key] = parsed.value;
    if (parsed.raw !== undefined) (labsRaw ??= {})[key] = parsed.raw;
  }

  return {
    code,
    date: normalizeCheckupDate(cellAt(row, c.date)),
    sex: cleanAt(row, c.sex),
    sougou: normalizedCheckupText(cellAt(row, c.sougou)),
    judg,
    shoken: appendSectionTexts(row, c.shoken),
    sougouComments: appendSectionTexts(row, c.sougouComments),
    comment: cleanAt(row, c.sougouComment),
    smoke: cleanAt(row, c.smoke),
    dfreq: cleanAt(row, c.drinkFreq),
    damt: cleanAt(row, c.drinkAmt),
    sleep: cleanAt(row, c.sleep),
    exercise: cleanAt(row, c.exercise),
    improve: cleanAt(row, c.improve),
    labs,
    labsRaw,
    jikaku,
    kiou,
    day2: cleanAt(row, c.day2),
    course: cleanAt(row, c.course) || cleanAt(row, c.courseKubun),
  };
}

/** Frequency and amount as one answer: "毎日（2合）", or whichever of the two is present. */
export function combineDrinking(freq: string, amount: string): string {
  if (freq !== '' && amount !== '') return `${freq}（${amount}）`;
  return freq || amount;
}

const byDateText = (a: RowRecord, b: RowRecord) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

function buildMember(code: string, records: RowRecord[]): CheckupMember {
  // Plain text order of the dates; the sort is stable, so equal dates keep file order.
  const sorted = [...records].sort(byDateText);
  const running = { smoke: '', drink: '', sleep: '', exercise: '', improve: '' };
  const years = sorted.map((r): CheckupVisit => {
    const drink = combineDrinking(r.dfreq, r.damt);
    if (r.smoke) running.smoke = r.smoke;
    if (drink) running.drink = drink;
    if (r.sleep) running.sleep = r.sleep;
    if (r.exercise) running.exercise = r.exercise;
    if (r.improve) running.improve = r.improve;
    const visit: CheckupVisit = {
      date: r.date,
      sougou: r.sougou,
      judg: r.judg,
      shoken: r.shoken,
      sougouComments: r.sougouComments,
      comment: orNull(r.comment),
      smoke: orNull(r.smoke),
      dfreq: orNull(r.dfreq),
      damt: orNull(r.damt),
      sleep: orNull(r.sleep),
      exercise: orNull(r.exercise),
      improve: orNull(r.improve),
      smoke_eff: orNull(running.smoke),
      drink_eff: orNull(running.drink),
      sleep_eff: orNull(running.sleep),
      exercise_eff: orNull(running.exercise),
      improve_eff: orNull(running.improve),
      labs: r.labs,
      jikaku: r.jikaku,
      kiou: r.kiou,
      day2: r.day2,
      course: r.course,
    };
    if (r.labsRaw) visit.labsRaw = r.labsRaw;
    return visit;
  });
  return { code, sex: sorted[0]!.sex, years };
}

const MAX_INDEX_CODE = 4294967295;

/** Decimal digits without a leading zero ("0" itself allowed), below 4,294,967,295. */
export function isIntegerCode(code: string): boolean {
  return /^(?:0|[1-9]\d*)$/.test(code) && Number(code) < MAX_INDEX_CODE;
}

/** Integer codes ascending first, then every other code in order of first appearance. */
export function orderMemberCodes(codes: Iterable<string>): string[] {
  const integers: string[] = [];
  const others: string[] = [];
  for (const code of codes) (isIntegerCode(code) ? integers : others).push(code);
  integers.sort((a, b) => Number(a) - Number(b));
  return [...integers, ...others];
}

/** Reads rows a slice at a time, so a large export can be built between frames. */
export interface DatasetBuilder {
  add(rows: readonly (readonly string[])[], from?: number, to?: number): void;
  finish(): CheckupDataset;
  /**
   * The members built one at a time into `members` (dataset order); `finish` then only wraps
   * them. Tens of thousands of members take far longer than a frame, so this too is sliced.
   */
  buildMembers(): Generator<void, void, void>;
}

export function createDatasetBuilder(headers: readonly string[]): DatasetBuilder {
  const plan = planRows(headers);
  const groups = new Map<string, RowRecord[]>();
  const members = new Map<string, CheckupMember>();
  let built = false;
  return {
    add(rows, from = 0, to = rows.length) {
      for (let i = from; i < to; i++) {
        const record = readRow(plan, rows[i]!);
        if (!record) continue;
        const group = groups.get(record.code);
        if (group) group.push(record);
        else groups.set(record.code, [record]);
      }
    },
    *buildMembers() {
      if (built) return;
      for (const code of orderMemberCodes(groups.keys())) {
        members.set(code, buildMember(code, groups.get(code)!));
        yield;
      }
      built = true;
    },
    finish() {
      for (const _ of this.buildMembers());
      return { sections: DEFAULT_SECTIONS, members };
    },
  };
}

export function buildCheckupDataset(headers: readonly string[], rows: readonly (readonly string[])[]): CheckupDataset {
  const builder = createDatasetBuilder(headers);
  builder.add(rows);
  return builder.finish();
}

// Rows between two checks of the clock, and the longest stretch of work between two yields: a
// frame of the window stays well under 100 ms while a large export is built.
const ROWS_PER_CHECK = 200;
const MEMBERS_PER_CHECK = 50;
const SLICE_MS = 12;

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The same dataset as buildCheckupDataset, giving the page its turn every few milliseconds. */
export async function buildCheckupDatasetAsync(
  headers: readonly string[],
  rows: readonly (readonly string[])[],
): Promise<CheckupDataset> {
  const builder = createDatasetBuilder(headers);
  let sliceStart = performance.now();
  for (let from = 0; from < rows.length; from += ROWS_PER_CHECK) {
    builder.add(rows, from, Math.min(rows.length, from + ROWS_PER_CHECK));
    if (performance.now() - sliceStart >= SLICE_MS) {
      await nextTurn();
      sliceStart = performance.now();
    }
  }
  return finishDatasetAsync(builder);
}

/** Builds the members of every row added so far, giving the page its turn every few milliseconds. */
export async function finishDatasetAsync(builder: DatasetBuilder): Promise<CheckupDataset> {
  let sliceStart = performance.now();
  let sinceCheck = 0;
  for (const _ of builder.buildMembers()) {
    if (++sinceCheck < MEMBERS_PER_CHECK) continue;
    sinceCheck = 0;
    if (performance.now() - sliceStart >= SLICE_MS) {
      await nextTurn();
      sliceStart = performance.now();
    }
  }
  const dataset = builder.finish();
  const list: MemberSummary[] = [];
  for (const member of dataset.members.values()) {
    list.push(memberSummary(member));
    if (++sinceCheck < MEMBERS_PER_CHECK) continue;
    sinceCheck = 0;
    if (performance.now() - sliceStart >= SLICE_MS) {
      await nextTurn();
      sliceStart = performance.now();
    }
  }
  rememberMemberSummaries(dataset, list);
  return dataset;
}
