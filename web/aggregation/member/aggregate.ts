// One member's aggregate, the facts the summary call sends and the input of the report draft.
import type { CheckupDataset, CheckupMember, CheckupVisit } from '../dataset';
import {
  DEFAULT_SECTIONS,
  isComparableJudgment, judgmentCategory, judgmentRank, sectionLabel, sexLabel, visitSpan } from '../dataset';
import { buildAlerts, buildChangeDiff, buildJudgmentMatrix, countObservations, findingsLines } from './judgments';
import { buildLabHighlights, buildLabTimeline } from './labs';
import { answerTrend, buildQuestionnaireSummary, buildQuestionnaireTimeline } from './questionnaire';
import type {
  ChangeDiff,
  ChangeEntry,
  CheckupAlert,
  CheckupFacts,
  MemberAggregate,
  QuestionnaireSummary,
  ReportDraftInput,
  ReportItem,
  ReportNote,
  ReportQuestionnaire,
} from './records';

const latestOf = (member: CheckupMember): CheckupVisit => member.years[member.years.length - 1]!;
const previousOf = (member: CheckupMember): CheckupVisit | null =>
  member.years.length > 1 ? member.years[member.years.length - 2]! : null;

const entryText = (e: ChangeEntry) => `${e.label}の${e.text}`;
const labels = (alerts: readonly CheckupAlert[]) => alerts.map((a) => a.label).join('、');

export interface FactsParts {
  alerts: readonly CheckupAlert[];
  diff: ChangeDiff;
  monshin: QuestionnaireSummary;
}

function factsParts(member: CheckupMember, sections: readonly string[]): FactsParts {
  return {
    alerts: buildAlerts(latestOf(member)),
    diff: buildChangeDiff(member.years, sections),
    monshin: buildQuestionnaireSummary(member.years),
  };
}

/** The facts of the member; `parts` saves working out again what the aggregate already has. */
export function buildFacts(member: CheckupMember, parts: FactsParts = factsParts(member, DEFAULT_SECTIONS)): CheckupFacts {
  const visits = member.years;
  const latest = latestOf(member);
  const dAlerts = parts.alerts.filter((a) => {
    const category = judgmentCategory(a.judgment);
    return category === 'D2' || category === 'D1';
  });
  return {
    code: member.code,
    sex: sexLabel(member.sex),
    span: visitSpan(member),
    n: visits.length,
    traj: visits.map((v) => `${v.date.slice(0, 4)}年 ${v.sougou || '—'}`).join(' → '),
    cCount: countObservations(latest),
    dCnt: dAlerts.length,
    dNames: labels(dAlerts),
    eNames: labels(parts.alerts.filter((a) => judgmentCategory(a.judgment) === 'E')),
    continued: parts.diff.continued.slice(0, 4).map(entryText),
    added: parts.diff.added
      .filter((e) => !e.worse)
      .slice(0, 4)
      .map(entryText),
    smoke: parts.monshin.smoke,
    drink: parts.monshin.drink,
    kiou: parts.monshin.kiou,
    jikaku: parts.monshin.jikaku,
    sleep: latest.sleep_eff ?? '',
    exercise: latest.exercise_eff ?? '',
    improve: latest.improve_eff ?? '',
    smokeTrend: answerTrend(visits, (v) => v.smoke_eff),
    drinkTrend: answerTrend(visits, (v) => v.drink_eff),
    labs: buildLabHighlights(visits, member.sex),
  };
}

/** The section's comment for the overall report, else its findings lines joined by "、". */
function materialOf(visit: CheckupVisit, section: string): string {
  return visit.sougouComments.get(section) || findingsLines(visit.shoken.get(section)).join('、');
}

/** Ordering of the draft's items: treatment sits between D1 and C; otherwise the rank. */
export function reportSeverity(judgment: string): number {
  return judgmentCategory(judgment) === 'E' ? 2.5 : judgmentRank(judgment);
}

function changeNote(was: string | undefined, is: string): ReportNote {
  if (was === undefined || !isComparableJudgment(was) || !isComparableJudgment(is)) return '';
  const change = judgmentRank(is) - judgmentRank(was);
  return change > 0 ? '前回より変化あり' : change < 0 ? '前回より改善' : '';
}

function reportQuestionnaire(member: CheckupMember): ReportQuestionnaire | null {
  const latest = latestOf(member);
  const monshin: ReportQuestionnaire = {
    smoke: latest.smoke_eff ?? '',
    drink: latest.drink_eff ?? '',
    smokeTrend: answerTrend(member.years, (v) => v.smoke_eff),
    drinkTrend: answerTrend(member.years, (v) => v.drink_eff),
    sleep: latest.sleep_eff ?? '',
    exercise: latest.exercise_eff ?? '',
    improve: latest.improve_eff ?? '',
    kiou: latest.kiou.filter((s) => s !== ''),
    jikaku: latest.jikaku.filter((s) => s !== ''),
  };
  const answered =
    [monshin.smoke, monshin.drink, monshin.sleep, monshin.exercise, monshin.improve].some((a) => a !== '') ||
    monshin.kiou.length > 0 ||
    monshin.jikaku.length > 0;
  return answered ? monshin : null;
}

export function buildReportDraftInput(member: CheckupMember): ReportDraftInput {
  const latest = latestOf(member);
  const prev = previousOf(member);
  const items: ReportItem[] = [];
  for (const [section, judgment] of latest.judg) {
    const material = materialOf(latest, section);
    if (judgmentCategory(judgment) === 'A' && material === '') continue;
    const prevJudgment = prev?.judg.get(section) ?? '';
    const prevMaterial = prev ? materialOf(prev, section) : '';
    items.push({
      section,
      label: sectionLabel(section),
      judgment,
      material,
      severity: reportSeverity(judgment),
      dnote: prev ? changeNote(prev.judg.get(section), judgment) : '',
      prevMaterial:
        prev && (prevJudgment !== '' || prevMaterial !== '')
          ? { year: prev.date.slice(0, 4), date: prev.date, judgment: prevJudgment, material: prevMaterial }
          : null,
    });
  }
  // Array sort is stable: equal severities keep the stored order.
  items.sort((a, b) => b.severity - a.severity);
  return {
    latestDate: latest.date,
    items,
    monshin: reportQuestionnaire(member),
    labs: buildLabHighlights(member.years, member.sex),
  };
}

export function buildMemberAggregate(dataset: CheckupDataset, code: string): MemberAggregate {
  const member = dataset.members.get(code);
  if (!member) throw new Error(`受診者コードが見つかりません: ${code}`);
  const visits = member.years;
  const latest = latestOf(member);
  const alerts = buildAlerts(latest);
  const diff = buildChangeDiff(visits, dataset.sections);
  const monshin = buildQuestionnaireSummary(visits);
  return {
    code: member.code,
    sex: member.sex,
    span: visitSpan(member),
    visitCount: visits.length,
    lastDate: latest.date,
    alerts,
    cCount: countObservations(latest),
    matrix: buildJudgmentMatrix(visits, dataset.sections),
    diff,
    monshin,
    monshinTimeline: buildQuestionnaireTimeline(visits),
    labsTimeline: buildLabTimeline(visits, member.sex),
    facts: buildFacts(member, { alerts, diff, monshin }),
    latestDay2: latest.day2,
    latestCourse: latest.course,
  };
}
