// The past-report analysis as the hints panel reads it: the structured form (from the record,
// or a JSON object inside the analysis text), region colours, and the simple text format.
import { isRecord, str } from '../../platform';

export type Priority = 'warn' | 'watch' | 'stable';

export interface TimelineChip {
  label: string;
  trend: string;
}
export interface TimelineItem {
  date: string;
  modality: string;
  finding: string;
  isCurrent: boolean;
  chips: TimelineChip[];
}
export interface TimelineRegion {
  regionLabel: string;
  dotColor: string;
  items: TimelineItem[];
}
export interface ReadingPoint {
  priority: string;
  text: string;
}
export interface ReadingPointCard {
  regionLabel: string;
  priority: string;
  points: ReadingPoint[];
}
export interface StructuredAnalysis {
  summaryTimelines: TimelineRegion[];
  readingPoints: ReadingPointCard[];
}

type Obj = Record<string, unknown>;
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const hasEntries = (v: unknown): boolean => Array.isArray(v) && v.length > 0;

/** The analysis with every missing list empty and every missing text "", so drawing never stops. */
export function normaliseAnalysis(data: Obj): StructuredAnalysis {
  return {
    summaryTimelines: list(data.summaryTimelines).map((r) => ({
      regionLabel: str(r.regionLabel),
      dotColor: str(r.dotColor),
      items: list(r.items).map((i) => ({
        date: str(i.date),
        modality: str(i.modality),
        finding: str(i.finding),
        isCurrent: i.isCurrent === true,
        chips: list(i.chips).map((c) => ({ label: str(c.label), trend: str(c.trend) })),
      })),
    })),
    readingPoints: list(data.readingPoints).map((c) => ({
      regionLabel: str(c.regionLabel),
      priority: str(c.priority),
      points: list(c.points).map((p) => ({ priority: str(p.priority), text: str(p.text) })),
    })),
  };
}

const CODE_FENCE = /```(?:json)?\s*/g;

/**
 * The structured analysis to draw, or null: the record's own form when it holds a region or a
 * card, else a JSON object in the full text (or the summary), code fences removed.
 */
export function resolveAnalysis(structuredData: Obj | null, fullText: string, summary: string): Obj | null {
  if (structuredData && (hasEntries(structuredData.summaryTimelines) || hasEntries(structuredData.readingPoints))) {
    return structuredData;
  }
  const candidate = (fullText || summary).replace(CODE_FENCE, '').trim();
  if (!candidate.startsWith('{')) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(candidate);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !(hasEntries(parsed.summaryTimelines) || hasEntries(parsed.readingPoints))) return null;
  return parsed;
}

export const PRIORITY_STYLE: Record<Priority, { label: string; background: string; text: string; dot: string }> = {
  warn: { label: '要注意', background: '#c44a481f', text: '#c44a48', dot: '#c44a48' },
  watch: { label: '経過観察', background: '#b482141f', text: '#96720a', dot: '#b48214' },
  stable: { label: '安定', background: '#0f6e561f', text: '#0f6e56', dot: '#0f6e56' },
};

export const priorityStyle = (p: string) => (p in PRIORITY_STYLE ? PRIORITY_STYLE[p as Priority] : undefined);

const REGION_COLOURS: [string[], string][] = [
  [['乳房', '乳腺'], '#C44A48'],
  [['リンパ節'], '#185FA5'],
  [['胸部', '肺', '縦隔'], '#3B6D11'],
  [['腹部', '肝', '膵', '脾', '腎'], '#854F0B'],
  [['甲状腺', '頸部'], '#534AB7'],
  [['骨', 'カテーテル', 'その他'], '#5F5E5A'],
];
const OTHER_REGION = '#5F5E5A';

/** The colour of the first row, in table order, whose key the label contains. */
export function regionColour(label: string): string {
  for (const [keys, colour] of REGION_COLOURS) if (keys.some((k) => label.includes(k))) return colour;
  return OTHER_REGION;
}

/** "{date or 日付不明}-{modality}", the modality only when set. */
export const dateLine = (item: TimelineItem): string =>
  [item.date || '日付不明', item.modality].filter(Boolean).join('-');

export type TextBlock =
  | { kind: 'heading'; text: string }
  | { kind: 'paragraph'; text: string }
  | { kind: 'list'; items: string[] };

/** The simple text format: headings, bullet lists and paragraphs, every line trimmed. */
export function simpleTextBlocks(text: string): TextBlock[] {
  const blocks: TextBlock[] = [];
  let bullets: string[] | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '') {
      bullets = null;
      continue;
    }
    const heading = /^#{1,4}\s+(.*)$/.exec(line);
    const bullet = /^[-*]\s+(.*)$/.exec(line);
    if (bullet) {
      if (!bullets) {
        bullets = [];
        blocks.push({ kind: 'list', items: bullets });
      }
      bullets.push(bullet[1]!);
      continue;
    }
    // Like a blank line, anything but an item ends the running list.
    bullets = null;
    blocks.push(heading ? { kind: 'heading', text: heading[1]! } : { kind: 'paragraph', text: line });
  }
  return blocks;
}
