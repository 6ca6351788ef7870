// The questionnaire of a member: the latest answers with their warnings, and the answers per visit.
import type { CheckupVisit } from '../dataset';
import type { QuestionnaireSummary, QuestionnaireTimeline } from './records';

const NONE = '—';
const NO_HISTORY = '特記なし';
const NO_SYMPTOMS = '特になし';

export function smokingWarns(answer: string): boolean {
  return answer.includes('喫煙') && !answer.includes('いいえ') && !answer.includes('やめ');
}

// "2〜3" is written with the wave dash (U+301C) as often as with the full-width tilde (U+FF5E).
export function drinkingWarns(answer: string): boolean {
  return answer.includes('毎日') || answer.includes('2～3') || answer.includes('2〜3') || answer.includes('3合');
}

/** The latest visit's symptoms that the previous one did not list ("特になし" aside). */
export function newSymptoms(visits: readonly CheckupVisit[]): string[] {
  if (visits.length < 2) return [];
  const latest = visits[visits.length - 1]!;
  const prev = visits[visits.length - 2]!;
  return latest.jikaku.filter((s) => s !== NO_SYMPTOMS && !prev.jikaku.includes(s));
}

export function buildQuestionnaireSummary(visits: readonly CheckupVisit[]): QuestionnaireSummary {
  const latest = visits[visits.length - 1]!;
  const smoke = latest.smoke_eff ?? NONE;
  const drink = latest.drink_eff ?? NONE;
  return {
    kiou: latest.kiou.length > 0 ? [...latest.kiou] : [NO_HISTORY],
    jikaku: latest.jikaku.length > 0 ? [...latest.jikaku] : [NO_SYMPTOMS],
    smoke,
    drink,
    smokeWarn: smokingWarns(smoke),
    drinkWarn: drinkingWarns(drink),
    newJikaku: newSymptoms(visits),
  };
}

/** Per visit: the year, "年 " and the effective answer (or "—"), joined by " → "; empty for one visit. */
export function answerTrend(visits: readonly CheckupVisit[], answer: (v: CheckupVisit) => string | null): string {
  if (visits.length < 2) return '';
  return visits.map((v) => `${v.date.slice(0, 4)}年 ${answer(v) ?? NONE}`).join(' → ');
}

export function buildQuestionnaireTimeline(visits: readonly CheckupVisit[]): QuestionnaireTimeline {
  const cells = (answer: (v: CheckupVisit) => string | null) => visits.map((v) => answer(v) ?? NONE);
  const smoke = cells((v) => v.smoke_eff);
  const drink = cells((v) => v.drink_eff);
  return {
    dates: visits.map((v) => v.date),
    rows: [
      { label: '喫煙', cells: smoke, warnCells: smoke.map(smokingWarns) },
      { label: '飲酒', cells: drink, warnCells: drink.map(drinkingWarns) },
      { label: '睡眠・休養', cells: cells((v) => v.sleep_eff) },
      { label: '運動', cells: cells((v) => v.exercise_eff) },
      { label: '生活改善意欲', cells: cells((v) => v.improve_eff) },
      { label: '自覚症状', cells: visits.map((v) => v.jikaku.join('・') || NO_SYMPTOMS) },
      { label: '既往歴', cells: visits.map((v) => v.kiou.join('・') || NO_HISTORY) },
    ],
    newJikaku: newSymptoms(visits),
  };
}
