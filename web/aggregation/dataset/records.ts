// The checkup export's records once its columns have been read: members keyed by examinee code,
// each with visits oldest first. Everything keyed by a text from the file is a Map, so a code or
// section such as "__proto__" or "constructor" is just another key.

/** A column position (0-based) and the examination section it belongs to. */
export interface SectionColumn {
  col: number;
  section: string;
}

/** Where the header row put each column the dataset reads; −1 for a missing named column. */
export interface CheckupColumnMap {
  code: number;
  date: number;
  sex: number;
  sougou: number;
  sougouComment: number;
  smoke: number;
  drinkFreq: number;
  drinkAmt: number;
  sleep: number;
  exercise: number;
  improve: number;
  day2: number;
  course: number;
  courseKubun: number;
  /** Past-history columns (headers ending in "既往"). */
  kiou: number[];
  /** Subjective-symptom columns ("26.自覚症状"; there may be several). */
  jikaku: number[];
  judg: SectionColumn[];
  shoken: SectionColumn[];
  sougouComments: SectionColumn[];
}

export type LabKey =
  | 'wbc'
  | 'hgb'
  | 'plt'
  | 'crp'
  | 'hdl'
  | 'tg'
  | 'ldl'
  | 'nonhdl'
  | 'glu'
  | 'hba1c'
  | 'tp'
  | 'alb'
  | 'ast'
  | 'alt'
  | 'ggt'
  | 'ua'
  | 'cre'
  | 'egfr'
  | 'na'
  | 'k'
  | 'cl'
  | 'ca'
  | 'p'
  | 'ft3'
  | 'ft4'
  | 'tsh'
  | 'cea'
  | 'afp'
  | 'psa'
  | 'ca199';

export type LabSex = 'male' | 'female' | 'common';

/** One row of the laboratory table; a key may have a row per sex. */
export interface LabRow {
  key: LabKey;
  name: string;
  unit: string;
  /** 1-based CSV column of the value. */
  col: number;
  sex: LabSex;
  /** False for the rows whose reference is the facility's own ("no range"). */
  hasRange: boolean;
  min: number | null;
  max: number | null;
  tumorMarker: boolean;
}

/** One visit of one member. */
export interface CheckupVisit {
  /** yyyy-mm-dd when the date could be read, else the cleaned text. */
  date: string;
  sougou: string;
  // Read-only: a visit without findings or comments shares one empty map.
  judg: ReadonlyMap<string, string>;
  shoken: ReadonlyMap<string, string>;
  sougouComments: ReadonlyMap<string, string>;
  comment: string | null;
  smoke: string | null;
  dfreq: string | null;
  damt: string | null;
  sleep: string | null;
  exercise: string | null;
  improve: string | null;
  smoke_eff: string | null;
  drink_eff: string | null;
  sleep_eff: string | null;
  exercise_eff: string | null;
  improve_eff: string | null;
  labs: Record<LabKey, number | null>;
  /** The cell text of keys whose cell was not a plain number; absent when there is none. */
  labsRaw?: Partial<Record<LabKey, string>>;
  jikaku: string[];
  kiou: string[];
  day2: string;
  course: string;
}

export interface CheckupMember {
  code: string;
  /** The sex text of the earliest visit as the checkup system writes it ("男", "女", …). */
  sex: string;
  /** Oldest first; never empty. */
  years: CheckupVisit[];
}

export interface CheckupDataset {
  sections: readonly string[];
  /** Integer codes ascending first, then the others in order of first appearance. */
  members: Map<string, CheckupMember>;
}

/** A laboratory column whose header is not the value the table expects there. */
export interface LabColumnMismatch {
  key: LabKey;
  name: string;
  /** 1-based column. */
  col: number;
  /** The header found there; null when the header row is shorter. */
  header: string | null;
}

export interface CheckupLoadResult {
  dataset: CheckupDataset;
  /** The file the native command read (for a folder, the file it chose). */
  source: string;
  encoding: string;
  mtimeMs: number;
  memberCount: number;
  /** Laboratory columns read as missing because their header did not match. */
  labMismatches: LabColumnMismatch[];
  /** The one warning about them to show when the file loads; empty when every column matched. */
  labWarning: string;
}

export interface MemberSummary {
  code: string;
  sex: string;
  visitCount: number;
  span: string;
}
