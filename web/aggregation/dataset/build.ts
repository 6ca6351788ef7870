// Rows of the export → members with their visits: rows grouped by examinee code as they come,
// each member's visits read from its rows when first asked for (one record per row, sorted by
// date, questionnaire answers carried forward).
import { pageTurn } from '../../platform';
import { KIOU_SUFFIX, checkLabColumns, parseCheckupHeaders } from './headers';
import { memberSummary, rememberMemberSummaries } from './queries';
import { addMemberRow, rowMember, type RowMember } from './stored-member';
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

/** `columns` with every column position passed through `to` (−1, a missing column, stays −1). */
function mapColumns(columns: CheckupColumnMap, to: (col: number) => number): CheckupColumnMap {
  const at = (col: number) => (col < 0 ? col : to(col));
  const sections = (list: readonly SectionColumn[]) => list.map(({ col, section }) => ({ col: at(col), section }));
  const named = Object.fromEntries(
    Object.entries(columns).flatMap(([field, value]) => (typeof value === 'number' ? [[field, at(value)]] : [])),
  ) as Omit<CheckupColumnMap, 'kiou' | 'jikaku' | 'judg' | 'shoken' | 'sougouComments'>;
  return {
    ...named,
    kiou: columns.kiou.map(at),
    jikaku: columns.jikaku.map(at),
    judg: sections(columns.judg),
    shoken: sections(columns.shoken),
    sougouComments: sections(columns.sougouComments),
  };
}

/**
 * The plan over a member's kept rows, and which of the export's columns those rows keep: a row
 * of the export has some 180 cells and the dataset reads about 45 of them, so only those are
 * kept, in this order, and the plan reads them at their places in the kept row.
 */
function planRows(headers: readonly string[]): { plan: RowPlan; kept: number[] } {
  const full = parseCheckupHeaders(headers);
  const mismatched = new Set(checkLabColumns(headers).map((m) => m.key));
  const labCols = LAB_KEYS.map((row) => ({ key: row.key, col: mismatched.has(row.key) ? -1 : row.col - 1 }));
  const used = new Set<number>();
  mapColumns(full, (col) => (used.add(col), col));
  for (const { col } of labCols) if (col >= 0) used.add(col);
  const kept = [...used].sort((a, b) => a - b);
  const place = new Map(kept.map((col, i) => [col, i]));
  const to = (col: number) => place.get(col)!;
  return {
    kept,
    plan: {
      columns: mapColumns(full, to),
      kiou: full.kiou.map((col) => ({ col: to(col), name: cleanCheckupText(headers[col]!.slice(0, -KIOU_SUFFIX.length)) })),
      labs: labCols.map(({ key, col }) => ({ key, col: col < 0 ? -1 : to(col) })),
      noLabs: Object.fromEntries(LAB_KEYS.map((row) => [row.key, null])) as Record<LabKey, null>,
      date: memo(normalizeCheckupDate),
      judgment: memo(normalizedCheckupText),
      answer: memo(cleanCheckupText),
    },
  };
}

const answerAt = (plan: RowPlan, row: readonly string[], col: number): string => plan.answer(cellAt(row, col));

/** The visit a kept row records; the answers carried forward are filled in by its member. */
function readVisit(plan: RowPlan, row: readonly string[]): CheckupVisit {
  const c = plan.columns;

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
  return visit;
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

/** A member's visits from its kept rows (file order): oldest first, answers carried forward. */
function readVisits(plan: RowPlan, rows: readonly (readonly string[])[]): CheckupVisit[] {
  const years = rows.map((row) => readVisit(plan, row));
  // The sort is stable, so equal dates keep file order.
  years.sort(byDate);
  for (let i = 0; i < years.length; i++) carryAnswers(years[i]!, years[i - 1]);
  return years;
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
  /** The export's columns the dataset reads, ascending: what `add` takes when rows come kept. */
  readonly columns: readonly number[];
  add(rows: readonly (readonly string[])[], from?: number, to?: number): void;
  finish(): CheckupDataset;
  /**
   * The members in dataset order, each yielded as it is (the loader works out the member list
   * meanwhile); `finish` then only wraps them. Tens of thousands of members take longer than a
   * frame, so this too is sliced.
   */
  buildMembers(): Generator<CheckupMember, void, void>;
}

/**
 * `rowsKept`: the rows bring only the builder's `columns`, in that order (the shell sent no
 * other), so they are taken as they are.
 */
export function createDatasetBuilder(headers: readonly string[], { rowsKept = false } = {}): DatasetBuilder {
  const { plan, kept } = planRows(headers);
  const c = plan.columns;
  // A row is only sorted to its member here: its code, date and sex read, the cells the visit
  // will read copied out. The visit is read when the member is first looked at.
  const read = (rows: readonly (readonly string[])[]) => readVisits(plan, rows);
  let members = new Map<string, RowMember<string[]>>();
  let built = false;
  // Whether the codes so far came in the dataset's order (integers ascending, then the others):
  // an export sorted by code, the usual one, then needs no sort of its tens of thousands of codes
  // and its members are kept in the map they were gathered in.
  let codesInOrder = true;
  let lastInteger = -1;
  let sawOther = false;
  const placeCode = (code: string) => {
    if (!isIntegerCode(code)) sawOther = true;
    else if (sawOther || Number(code) < lastInteger) codesInOrder = false;
    else lastInteger = Number(code);
  };
  const columns = Int32Array.from(kept);
  const width = columns.length;
  const keep = (row: readonly string[]): string[] => {
    if (rowsKept) return row as string[];
    const out = new Array<string>(width);
    for (let k = 0; k < width; k++) {
      const cell = row[columns[k]!];
      out[k] = cell === undefined ? '' : cell;
    }
    return out;
  };
  return {
    columns: kept,
    add(rows, from = 0, to = rows.length) {
      for (let i = from; i < to; i++) {
        const row = keep(rows[i]!);
        const code = cleanAt(row, c.code);
        if (code === '') continue;
        const date = plan.date(cellAt(row, c.date));
        const member = members.get(code);
        if (!member) {
          if (codesInOrder) placeCode(code);
          members.set(code, rowMember(code, answerAt(plan, row, c.sex), row, date, read));
        } else if (addMemberRow(member, row, date)) {
          member.sex = answerAt(plan, row, c.sex);
        }
      }
    },
    *buildMembers() {
      if (built) return;
      if (!codesInOrder) members = new Map(orderMemberCodes(members.keys()).map((code) => [code, members.get(code)!]));
      built = true;
      yield* members.values();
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

// Members between two checks of the clock, and the longest stretch of work between two yields:
// a frame of the window stays well under 100 ms while a large export is built.
const MEMBERS_PER_CHECK = 50;
const SLICE_MS = 12;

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
      await pageTurn();
      sliceStart = performance.now();
    }
  }
  const dataset = builder.finish();
  rememberMemberSummaries(dataset, list);
  return dataset;
}
