// What one member's checkup history amounts to: alerts, the judgment matrix, changes since the
// previous visit, questionnaire and laboratory timelines, and what the service calls send.
import type { LabKey } from '../dataset';

export interface CheckupAlert {
  section: string;
  label: string;
  /** The latest visit's judgment: a D2, a D1 or one under treatment (E). */
  judgment: string;
  /** The first three findings lines joined by "／", or empty. */
  snippet: string;
}

export interface JudgmentMatrixRow {
  label: string;
  section: string;
  /** One judgment per visit, empty where none. */
  cells: string[];
  inDefault: boolean;
  /** Only on the first row, the overall judgment. */
  isTotal?: true;
}

export interface JudgmentMatrix {
  dates: string[];
  rows: JudgmentMatrixRow[];
}

export interface ChangeEntry {
  label: string;
  section: string;
  text: string;
  /** True only on a worsened judgment. */
  worse: boolean;
}

export interface ChangeDiff {
  hasPrev: boolean;
  lastDate: string;
  /** Null without a previous visit. */
  prevDate: string | null;
  /** New or worse. */
  added: ChangeEntry[];
  /** Still present. */
  continued: ChangeEntry[];
  /** Improved or gone. */
  improved: ChangeEntry[];
}

export interface QuestionnaireSummary {
  kiou: string[];
  jikaku: string[];
  smoke: string;
  drink: string;
  smokeWarn: boolean;
  drinkWarn: boolean;
  newJikaku: string[];
}

export interface QuestionnaireTimelineRow {
  label: string;
  cells: string[];
  /** Smoking and drinking only: one flag per visit. */
  warnCells?: boolean[];
}

export interface QuestionnaireTimeline {
  dates: string[];
  rows: QuestionnaireTimelineRow[];
  newJikaku: string[];
}

export interface LabTimelineCell {
  value: number | null;
  /** The cell's text, only when it held no number. */
  raw?: string;
  display: string;
  out: boolean;
}

export interface LabTimelineRow {
  key: LabKey;
  label: string;
  unit: string;
  refText: string;
  hasRange: boolean;
  tumorMarker: boolean;
  cells: LabTimelineCell[];
}

export interface LabTimeline {
  dates: string[];
  rows: LabTimelineRow[];
  hasAny: boolean;
}

export type LabDirection = 'up' | 'down' | 'flat';

export interface LabHighlight {
  key: LabKey;
  label: string;
  unit: string;
  latestDisplay: string;
  /** The numeric values joined by "→"; empty with fewer than two. */
  trend: string;
  direction: LabDirection;
  refText: string;
  out: boolean;
  tumorMarker: boolean;
}

/** What the summary call sends, and what the local summary is written from. */
export interface CheckupFacts {
  code: string;
  sex: string;
  span: string;
  n: number;
  traj: string;
  cCount: number;
  dCnt: number;
  dNames: string;
  eNames: string;
  continued: string[];
  added: string[];
  smoke: string;
  drink: string;
  kiou: string[];
  jikaku: string[];
  sleep: string;
  exercise: string;
  improve: string;
  smokeTrend: string;
  drinkTrend: string;
  labs: LabHighlight[];
}

export type ReportNote = '前回より変化あり' | '前回より改善' | '';

export interface PreviousMaterial {
  year: string;
  date: string;
  judgment: string;
  material: string;
}

export interface ReportItem {
  section: string;
  label: string;
  judgment: string;
  material: string;
  severity: number;
  dnote: ReportNote;
  prevMaterial: PreviousMaterial | null;
}

export interface ReportQuestionnaire {
  smoke: string;
  drink: string;
  smokeTrend: string;
  drinkTrend: string;
  sleep: string;
  exercise: string;
  improve: string;
  kiou: string[];
  jikaku: string[];
}

/** What the report-draft call sends, and what the local draft is written from. */
export interface ReportDraftInput {
  latestDate: string;
  /** Highest severity first. */
  items: ReportItem[];
  monshin: ReportQuestionnaire | null;
  labs: LabHighlight[];
}

export interface MemberAggregate {
  code: string;
  sex: string;
  span: string;
  visitCount: number;
  lastDate: string;
  alerts: CheckupAlert[];
  cCount: number;
  matrix: JudgmentMatrix;
  diff: ChangeDiff;
  monshin: QuestionnaireSummary;
  monshinTimeline: QuestionnaireTimeline;
  labsTimeline: LabTimeline;
  facts: CheckupFacts;
  latestDay2: string;
  latestCourse: string;
}
