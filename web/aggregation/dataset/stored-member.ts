// A member whose visits are read the first time they are asked for. A load of tens of thousands
// of members needs, for the member list, only each member's code, sex and visit dates; the
// visits themselves (laboratory values, judgments, texts) are read for the one member shown.
import type { CheckupMember, CheckupVisit } from './records';

/**
 * `years` is a getter of the class, not an own property: a spread copy of such a member has no
 * visits (make a new one from `visitDates` and `years` instead), and a test compares its fields.
 */
class StoredMember<R> implements CheckupMember {
  readonly #rows: R[];
  readonly #dates: string[];
  #earliest: string;
  readonly #read: (rows: readonly R[]) => CheckupVisit[];
  #visits: CheckupVisit[] | undefined;

  constructor(
    readonly code: string,
    public sex: string,
    rows: R[],
    dates: string[],
    read: (rows: readonly R[]) => CheckupVisit[],
  ) {
    this.#rows = rows;
    this.#dates = dates;
    this.#read = read;
    let earliest = dates[0] ?? '';
    for (const date of dates) if (date < earliest) earliest = date;
    this.#earliest = earliest;
  }

  get years(): CheckupVisit[] {
    return (this.#visits ??= this.#read(this.#rows));
  }

  static add<R>(member: StoredMember<R>, row: R, date: string): boolean {
    member.#rows.push(row);
    member.#dates.push(date);
    member.#visits = undefined;
    if (!(date < member.#earliest)) return false;
    member.#earliest = date;
    return true;
  }

  static datesOf(member: CheckupMember): readonly string[] | undefined {
    return #dates in member ? (member as StoredMember<unknown>).#dates : undefined;
  }
}

/** A member made from rows of type `R` (rowMember), to which addMemberRow adds more. */
export type RowMember<R> = StoredMember<R>;

/** A member of one visit so far, recorded by `row`; its visits are `read(rows)` on first use. */
export function rowMember<R>(code: string, sex: string, row: R, date: string, read: (rows: readonly R[]) => CheckupVisit[]): RowMember<R> {
  return new StoredMember(code, sex, [row], [date], read);
}

/** Adds a visit's row to a member made by rowMember; true when its date is the earliest so far. */
export function addMemberRow<R>(member: RowMember<R>, row: R, date: string): boolean {
  return StoredMember.add(member, row, date);
}

/** A member with `dates` whose `years` is `read()` on first use, then kept. */
export function derivedMember(code: string, sex: string, dates: readonly string[], read: () => CheckupVisit[]): CheckupMember {
  return new StoredMember<never>(code, sex, [], [...dates], read);
}

/** The member's visit dates, in no particular order; without reading visits not yet read. */
export function visitDates(member: CheckupMember): readonly string[] {
  return StoredMember.datesOf(member) ?? member.years.map((visit) => visit.date);
}
