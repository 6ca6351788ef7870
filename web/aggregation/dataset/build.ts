// Rows of the export → members with their visits: one record per row, grouped by examinee code,
// visits sorted by date, questionnaire answers carried forward.
import { KIOU_SUFFIX, checkLabColumns, parseCheckupHeaders } from './headers';
import { memberSummary, rememberMemberSummaries } from './queries';
import type { CheckupColumnMap, CheckupDataset, CheckupMember, CheckupVisit, LabKey, MemberSummary, SectionColumn } from './records';
import { DEFAULT_SECTIONS, LAB_KEYS } from './tables';
import { cleanCheckupText, normalizeCheckupDate, normalizedCheckupText, orNull, parseLabCell, plainLabNumber } from './text';

const cellAt = (row: readonly string[], col: number): string => (col >= 0 ? (row[col] ?? '') : '');
const cleanAt = (row: readonly string[], col: number): string => cleanCheckupText(cellAt(row, col));

// Most visits have no text in most sections: they share this one (the dataset is never written
// to once built), which spares a map per visit and section kind.
const NO_TEXTS: ReadonlyMap<string, string> = new Map();

function appendSectionTexts(row: readonly string[], columns: readonly SectionColumn[]): ReadonlyMap<string, string> {
  let out: Map<string, string> | undefined;
  for (const { col, section } of columns) {
    const text = cleanAt(row, col);
    if (text === '') continue;
    out ??= new Map();
    const before = out.get(section);
    out.set(section, before === undefined ? text : `${before}\n${text}`);
  }
  return out ?? NO_TEXTS;
}

// The same few dates, judgments and answers come back row after row: each distinct cell is worked
// out once. Up to this many per builder, so a column of free text cannot grow a cache without end.
const MEMO_LIMIT = 4096;

/** `work` of a cell, remembered by the cell's text. */
function memo(work: (cell: string) => string): (cell: string) => string {
  const known = new Map<string, string>();
  return (cell) => {
    let done = known.get(cell);
    if (done === undefined) {
      done = work(cell);
      if (known.size < MEMO_LIMIT) known.set(cell, done);
    }
    return done;
  };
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
  date: (cell: string) => string;
  judgment: (cell: string) => string;
  /** Cleaned, for the columns of a few texts repeated row after row: sex, answers, course. */
  answer: (cell: string) => string;
}

function planRows(headers: readonly string[]): RowPlan {
  const columns = parseCheckupHeaders(headers);
  const mismatched = new Set(checkLabColumns(headers).map((m) => m.key));
  return {
    columns,
    kiou: columns.kiou.map((col) => ({ col, name: cleanCheckupText(headers[col]!.slice(0, -KIOU_SUFFIX.length)) })),
    labs: LAB_KEYS.map((row) => ({ key: row.key, col: mismatched.has(row.key) ? -1 : row.col - 1 })),
    noLabs: Object.fromEntries(LAB_KEYS.map((row) => [row.key, null])) as Record<LabKey, null>,
    date: memo(normalizeCheckupDate),
    judgment: memo(normalizedCheckupText),
    answer: memo(cleanCheckupText),
  };
}

/** One row read: its member's code and sex text, and the visit it records. */
interface RowRead {
  code: string;
  sex: string;
  visit: CheckupVisit;
}

const answerAt = (plan: RowPlan, row: readonly string[], col: number): string => plan.answer(cellAt(row, col));

function readRow(plan: RowPlan, row: readonly string[]): RowRead | null {
  const c = plan.columns;
  const code = cleanAt(row, c.code);
  if (code === '') return null;

  const judg = new Map<string, string>();
  for (const { col, section } of c.judg) {
    const value = plan.judgment(cellAt(row, col));
    if (value !== '') judg.set(section, value);
  }

  const kiou: string[] = [];
  for (const { col, name } of plan.kiou) {
    if (name !== '' && cleanAt(row, col) !== '' && !kiou.includes(name)) kiou.push(name);
  }
  const jikaku: string[] = [];
  for (const col of c.jikaku) {
    const text = answerAt(plan, row, col);
    if (text !== '') jikaku.push(text);
  }

  // Every key at once as a copy, then only the cells that hold something, parsed: most are empty.
  const labs: Record<LabKey, number | null> = { ...plan.noLabs };
  let labsRaw: Partial<Record<LabKey, string>> | undefined;
  for (const { key, col } of plan.labs) {
    const cell = cellAt(row, col);
    if (cell === '') continue;
    const plain = plainLabNumber(cell);
    if (plain !== undefined) {
      labs[key] = plain;
      continue;
    }
    const parsed = parseLabCell(cell);
    labs[key] = parsed.value;
    if (parsed.raw !== undefined) (labsRaw ??= {})[key] = parsed.raw;
  }

  // The visit as the dataset keeps it, made once here: the answers carried forward are filled in
  // when its place among the member's visits is known.
  const visit: CheckupVisit = {
    date: plan.date(cellAt(row, c.date)),
    sougou: plan.judgment(cellAt(row, c.sougou)),
    judg,
    shoken: appendSectionTexts(row, c.shoken),
    sougouComments: appendSectionTexts(row, c.sougouComments),
    comment: orNull(cleanAt(row, c.sougouComment)),
    smoke: orNull(answerAt(plan, row, c.smoke)),
    dfreq: orNull(answerAt(plan, row, c.drinkFreq)),
    damt: orNull(answerAt(plan, row, c.drinkAmt)),
    sleep: orNull(answerAt(plan, row, c.sleep)),
    exercise: orNull(answerAt(plan, row, c.exercise)),
    improve: orNull(answerAt(plan, row, c.improve)),
    smoke_eff: null,
    drink_eff: null,
    sleep_eff: null,
    exercise_eff: null,
    improve_eff: null,
    labs,
    jikaku,
    kiou,
    day2: answerAt(plan, row, c.day2),
    course: answerAt(plan, row, c.course) || answerAt(plan, row, c.courseKubun),
  };
  if (labsRaw) visit.labsRaw = labsRaw;
  return { code, sex: answerAt(plan, row, c.sex), visit };
}

/** Frequency and amount as one answer: "毎日（2合）", or whichever of the two is present. */
export function combineDrinking(freq: string, amount: string): string {
  if (freq !== '' && amount !== '') return `${freq}（${amount}）`;
  return freq || amount;
}

const byDate = (a: CheckupVisit, b: CheckupVisit) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

/** The answers in effect at `visit`: its own, else those in effect at the visit before it. */
function carryAnswers(visit: CheckupVisit, before: CheckupVisit | undefined): void {
  const drink = combineDrinking(visit.dfreq ?? '', visit.damt ?? '');
  visit.smoke_eff = visit.smoke ?? before?.smoke_eff ?? null;
  visit.drink_eff = drink !== '' ? drink : (before?.drink_eff ?? null);
  visit.sleep_eff = visit.sleep ?? before?.sleep_eff ?? null;
  visit.exercise_eff = visit.exercise ?? before?.exercise_eff ?? null;
  visit.improve_eff = visit.improve ?? before?.improve_eff ?? null;
}

/** A member while its rows come in. */
interface MemberDraft {
  member: CheckupMember;
  /** The earliest date so far: the sex is that of its first visit in file order. */
  earliest: string;
  /**
   * Every visit so far came on or after the one before (an export is written so): the answers
   * carried forward are then filled in as the rows come, and the visits need no sort.
   */
  ordered: boolean;
}

/** Visits oldest first (plain text order of the dates, equal dates in file order), answers carried. */
function settleMember(draft: MemberDraft): CheckupMember {
  if (draft.ordered) return draft.member;
  const years = draft.member.years;
  // The sort is stable, so equal dates keep file order.
  years.sort(byDate);
  for (let i = 0; i < years.length; i++) carryAnswers(years[i]!, years[i - 1]);
  draft.ordered = true;
  return draft.member;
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
   * The members put one at a time into `members` (dataset order), each yielded as it is;
   * `finish` then only wraps them. Tens of thousands of members take longer than a frame, so
   * this too is sliced.
   */
  buildMembers(): Generator<CheckupMember, void, void>;
}

export function createDatasetBuilder(headers: readonly string[]): DatasetBuilder {
  const plan = planRows(headers);
  // Each row becomes its visit at once, in its member's list: nothing per row is left to do
  // after the last one but the order of the members (and a sort for a member whose dates came
  // out of order).
  const drafts = new Map<string, MemberDraft>();
  const members = new Map<string, CheckupMember>();
  let built = false;
  // Whether the codes so far came in the dataset's order (integers ascending, then the others):
  // an export sorted by code, the usual one, then needs no sort of its tens of thousands of codes.
  let codesInOrder = true;
  let lastInteger = -1;
  let sawOther = false;
  const placeCode = (code: string) => {
    if (!isIntegerCode(code)) sawOther = true;
    else if (sawOther || Number(code) < lastInteger) codesInOrder = false;
    else lastInteger = Number(code);
  };
  return {
    add(rows, from = 0, to = rows.length) {
      for (let i = from; i < to; i++) {
        const read = readRow(plan, rows[i]!);
        if (!read) continue;
        const { visit } = read;
        const draft = drafts.get(read.code);
        if (!draft) {
          if (codesInOrder) placeCode(read.code);
          carryAnswers(visit, undefined);
          drafts.set(read.code, { member: { code: read.code, sex: read.sex, years: [visit] }, earliest: visit.date, ordered: true });
          continue;
        }
        const years = draft.member.years;
        if (draft.ordered && !(visit.date < years[years.length - 1]!.date)) carryAnswers(visit, years[years.length - 1]);
        else draft.ordered = false;
        years.push(visit);
        if (visit.date < draft.earliest) {
          draft.earliest = visit.date;
          draft.member.sex = read.sex;
        }
      }
    },
    *buildMembers() {
      if (built) return;
      for (const code of codesInOrder ? drafts.keys() : orderMemberCodes(drafts.keys())) {
        const member = settleMember(drafts.get(code)!);
        members.set(code, member);
        yield member;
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
  // The member list is worked out in the same pass, for the queries that follow.
  const list: MemberSummary[] = [];
  for (const member of builder.buildMembers()) {
    list.push(memberSummary(member));
    if (++sinceCheck < MEMBERS_PER_CHECK) continue;
    sinceCheck = 0;
    if (performance.now() - sliceStart >= SLICE_MS) {
      await nextTurn();
      sliceStart = performance.now();
    }
  }
  const dataset = builder.finish();
  rememberMemberSummaries(dataset, list);
  return dataset;
}
