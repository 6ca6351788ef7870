// The summary and the report draft written here, from fixed templates and the member's own
// records, when the service cannot write them. No model is involved.
import { judgmentCategory } from '../dataset';
import type { CheckupFacts, ReportDraftInput, ReportItem } from '../member';

/** The profile the local summary follows (also the default when the service names none). */
export const LOCAL_SUMMARY_PROFILE = '標準';
/** The facility guideline whose style the local draft follows. */
export const LOCAL_DRAFT_PROFILE = 'Tarnholmガイドライン';

const GUIDANCE: Partial<Record<ReturnType<typeof judgmentCategory>, string>> = {
  D2: '要精密検査の判定です。専門の医療機関の受診をお勧めします。',
  D1: '医療機関での受診をお勧めします。',
  E: '治療中の項目です。引き続き主治医の指示に従ってください。',
  C: '経過観察です。定期的な検査で経過をご確認ください。',
  B: '軽度の所見で、日常生活に支障はありません。',
};

/** The sentence the draft gives a judgment; empty for A and unknown judgments. */
export function judgmentGuidance(judgment: string): string {
  return GUIDANCE[judgmentCategory(judgment)] ?? '';
}

export function renderLocalSummary(f: CheckupFacts): string {
  const alerts =
    f.dCnt !== 0
      ? `直近で要精密・要受診が ${f.dCnt}件あります（${f.dNames}）。`
      : `直近では要精密・要受診はなく、経過観察(C)が${f.cCount}件継続しています。`;
  const treatment = f.eNames !== '' ? `治療中(E)の項目（${f.eNames}）があります。` : '';
  const continued = f.continued.length > 0 ? `継続観察：${f.continued.join('、')} など。` : '';
  const added = f.added.length > 0 ? `新規記載：${f.added.join('、')}。` : '';
  return [
    `${f.sex}・受診者${f.code}さんの ${f.span}（計${f.n}回）の健診記録を整理しました。`,
    `総合判定は ${f.traj} と推移しています。${alerts}${treatment}`,
    `${continued}${added}`,
    `問診では、喫煙「${f.smoke}」・飲酒「${f.drink}」。既往 ${f.kiou.join('・') || '特記なし'}、直近の自覚症状 ${f.jikaku.join('・')}。`,
  ].join('\n');
}

// A comment that already ends its sentence gets no second full stop.
const sentence = (material: string) => (material === '' ? '' : material.endsWith('。') ? material : `${material}。`);

function itemLine(item: ReportItem, withNote: boolean): string {
  const note = withNote && item.dnote !== '' ? `（${item.dnote}）` : '';
  return `・${item.label}：${sentence(item.material)}${judgmentGuidance(item.judgment)}${note}`;
}

export function renderLocalReportDraft(input: ReportDraftInput): string {
  const lines = [`今回（${input.latestDate}）の検査結果について、各検査の所見を整理いたします。`, ''];
  const block = (heading: string, items: readonly ReportItem[], line: (item: ReportItem) => string) => {
    if (items.length === 0) return;
    lines.push(heading, ...items.map(line), '');
  };
  const of = (...categories: string[]) => input.items.filter((i) => categories.includes(judgmentCategory(i.judgment)));

  block('【要精密検査・要受診の項目】', of('D2', 'D1'), (item) => itemLine(item, true));
  block('【経過観察の項目】', of('C'), (item) => itemLine(item, false));
  block('【治療中の項目】', of('E'), (item) => `・${item.label}：${judgmentGuidance(item.judgment)}`);
  // A judgment the scale does not know (such as "D3") is still the doctor's to read: listed with
  // its text rather than dropped from the draft.
  block('【その他の判定の項目】', of('unknown'), (item) => `・${item.label}：${sentence(item.material)}判定は「${item.judgment}」です。`);

  lines.push('引き続き健康管理にお努めいただき、定期的な健診をお受けください。');
  lines.push('結果のご説明をご希望の場合は、結果説明（予約制）をご利用ください。');
  return lines.join('\n');
}
